// Times as the board shows and reads them, and the one clock the pages ask
// for the time of day (tests set clock.now to a fixed moment).

export const clock = {
  now: () => new Date(),
};

const pad = (n) => String(n).padStart(2, '0');

// A local time as "YYYY-MM-DD HH:MM", the form people read on the board.
export function displayTime(date) {
  const day = `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
  return `${day} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

// Reads a time written by displayTime back as a local date; null for any
// other text (orders from other clients may carry free text) and for dates
// that do not exist, such as 2024-02-30.
export function parseDisplayTime(text) {
  const match = /^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d)$/.exec(text ?? '');
  if (!match) return null;
  const [, y, mo, d, h, mi] = match.map(Number);
  const date = new Date(y, mo - 1, d, h, mi);
  if (
    date.getFullYear() !== y ||
    date.getMonth() !== mo - 1 ||
    date.getDate() !== d ||
    date.getHours() !== h ||
    date.getMinutes() !== mi
  ) {
    return null;
  }
  return date;
}

// How long ago a moment was, in the largest whole unit: "5 min ago".
export function ageText(date, now = clock.now()) {
  const minutes = Math.floor((now - date) / 60000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 48) return `${hours} h ago`;
  return `${Math.floor(hours / 24)} days ago`;
}

// A stored time as shown everywhere: the time itself, then its age.
export function timeWithAge(text, now = clock.now()) {
  if (!text) return '—';
  const date = parseDisplayTime(text);
  return date ? `${text} (${ageText(date, now)})` : text;
}
