// Small DOM helpers. Every text goes in as a text node, never as markup, so
// whatever the API sends is shown exactly as written and never interpreted.

export function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === undefined || value === null || value === false) continue;
    if (name === 'class') node.className = value;
    else if (name === 'dataset') Object.assign(node.dataset, value);
    else if (name.startsWith('on') && typeof value === 'function') node.addEventListener(name.slice(2), value);
    else if (value === true) node.setAttribute(name, '');
    else node.setAttribute(name, String(value));
  }
  append(node, children);
  return node;
}

function append(node, children) {
  for (const child of children) {
    if (child === undefined || child === null || child === false) continue;
    if (Array.isArray(child)) append(node, child);
    else if (child instanceof Node) node.appendChild(child);
    else node.appendChild(document.createTextNode(String(child)));
  }
}

export function replaceChildren(node, ...children) {
  node.replaceChildren();
  append(node, children);
}

export const $ = (selector, root = document) => root.querySelector(selector);
export const $$ = (selector, root = document) => [...root.querySelectorAll(selector)];

// Shows a message in a live region; kind is 'error', 'success' or 'info'.
export function say(region, message, kind = 'info') {
  region.textContent = message;
  region.dataset.kind = kind;
  region.hidden = !message;
}

let idCounter = 0;
export const uniqueId = (prefix) => `${prefix}-${++idCounter}`;

// A local time as "YYYY-MM-DD HH:MM", the form people read on the board.
export function displayTime(date) {
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(
    date.getMinutes(),
  )}`;
}

// Reads a time written by displayTime back as a local date; null for any
// other text (orders from other clients may carry free text).
export function parseDisplayTime(text) {
  const match = /^(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d)$/.exec(text ?? '');
  if (!match) return null;
  const [, y, mo, d, h, mi] = match.map(Number);
  const date = new Date(y, mo - 1, d, h, mi);
  return Number.isNaN(date.getTime()) ? null : date;
}

// How long ago a moment was, in the largest whole unit: "5 min ago".
export function ageText(date, now = new Date()) {
  const minutes = Math.floor((now - date) / 60000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 48) return `${hours} h ago`;
  return `${Math.floor(hours / 24)} days ago`;
}

// A stored time as shown everywhere: the time itself, then its age.
export function timeWithAge(text, now = new Date()) {
  if (!text) return '—';
  const date = parseDisplayTime(text);
  return date ? `${text} (${ageText(date, now)})` : text;
}
