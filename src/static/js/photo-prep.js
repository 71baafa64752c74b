// Makes a picked or taken photo ready to send: scaled to at most 1600 px on
// its longer side and encoded again (JPEG), which also leaves out whatever
// the camera wrote besides the pixels (its location among it), and a
// thumbnail of at most 320 px for the timeline.

const PHOTO_EDGE = 1600;
const THUMBNAIL_EDGE = 320;
const QUALITY = 0.85;

function encode(image, edge) {
  const scale = Math.min(1, edge / Math.max(image.width, image.height));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(image.width * scale));
  canvas.height = Math.max(1, Math.round(image.height * scale));
  canvas.getContext('2d').drawImage(image, 0, 0, canvas.width, canvas.height);
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('encode failed'))), 'image/jpeg', QUALITY);
  });
}

// Answers { photo, thumbnail } as JPEG Blobs; rejects when the file is no
// image the browser can read.
export async function preparePhoto(file) {
  // Turned upright as the camera said it was held.
  const image = await createImageBitmap(file, { imageOrientation: 'from-image' });
  try {
    return { photo: await encode(image, PHOTO_EDGE), thumbnail: await encode(image, THUMBNAIL_EDGE) };
  } finally {
    image.close();
  }
}
