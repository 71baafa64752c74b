// Registers the service worker that keeps the app shell for offline use.
// Where the browser has none, the pages work as before, online only.
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('/sw.js').catch(() => {});
}
