// The close-out a technician may write when completing an order: reading
// it from the completion dialog's fields, and the parts lines as typed
// ("2 x Seal kit 40 mm", or a name alone for one).

import { $ } from './dom.js';

// "x" needs a space after it, so that "2x4 timber" stays a name.
const PART_LINE = /^(\d+)\s*(?:x\s+|[×*]\s*)(.+)$/i;

// [{ name, quantity }] from one line per part; blank lines are skipped.
export function parseParts(text) {
  return text
    .split('\n')
    .map((line) => line.trim())
    .filter(Boolean)
    .map((line) => {
      const counted = PART_LINE.exec(line);
      return counted ? { name: counted[2].trim(), quantity: Number(counted[1]) } : { name: line, quantity: 1 };
    });
}

// Hours as typed ("1.5", "1,5") in whole minutes; null when empty or not a
// number of hours.
export function minutesOf(hours) {
  const text = hours.trim().replace(',', '.');
  if (!text) return null;
  const value = Number(text);
  return Number.isFinite(value) && value >= 0 ? Math.round(value * 60) : null;
}

// What the fields of the close-out hold now.
export function readCloseOut(root) {
  return {
    workDone: $('#closeout-work', root).value,
    cause: $('#closeout-cause', root).value,
    causeText: $('#closeout-cause-text', root).value,
    minutes: minutesOf($('#closeout-hours', root).value),
    parts: parseParts($('#closeout-parts', root).value),
  };
}
