// Registers the service worker that keeps the app shell for offline use.
// It is a module (it reads the page registry); its imports are checked for a
// new version on every update, like the worker itself. Where the browser has
// no service workers, or none that are modules, the pages work as before,
// online only.
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('/sw.js', { type: 'module', updateViaCache: 'none' }).catch(() => {});
}
