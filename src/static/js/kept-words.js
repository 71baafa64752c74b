// How kept steps are named wherever they are shown (the connection banner,
// the board's cards and messages), so the three always say the same thing:
// each kind has its own noun and every count its own plural.

import { orderTitle } from './orders.js';
import { ageText } from './time.js';
import { andList, label, PRIORITY_LABELS } from './vocab.js';

const NOUNS = {
  create: ['work order', 'work orders'],
  take: ['take', 'takes'],
  complete: ['completion', 'completions'],
};
const KINDS = Object.keys(NOUNS);

const TEXT = {
  kept: (list, many) => `${list} ${many ? 'are' : 'is'} kept on this device.`,
  sent: (list, many) => `${list} ${many ? 'were' : 'was'} sent.`,
  take: (title) => `Take ${title}`,
  complete: (title) => `Complete ${title}`,
  old: (at, now) => `Kept ${ageText(new Date(at), now)}: send it still?`,
  changed: 'The order changed since this was kept: send it still?',
  keptNote: (noun) => `The ${noun} is kept on this device and sent by itself when the server answers again.`,
};

// On the order's card while its step waits on this device.
export const CARD_NOTES = {
  take: 'Taken on this device, waiting to send',
  complete: 'Completed on this device, waiting to send',
  held: 'Kept on this device: confirm it in the banner above to send it',
  refused: 'Not sent: see the banner above',
};

export const countOf = (n, [one, many]) => `${n} ${n === 1 ? one : many}`;

// "1 work order, 2 takes and 1 completion"; adjective goes before each noun.
function listOf(counts, adjective) {
  const parts = KINDS.filter((kind) => counts[kind]).map((kind) => {
    const [one, many] = NOUNS[kind];
    return countOf(counts[kind], adjective ? [`${adjective} ${one}`, `${adjective} ${many}`] : [one, many]);
  });
  return andList(parts);
}

const total = (counts) => KINDS.reduce((sum, kind) => sum + (counts[kind] ?? 0), 0);

// Counts of entries by kind: { create, take, complete }.
export function countsByKind(entries) {
  const counts = { create: 0, take: 0, complete: 0 };
  for (const entry of entries) if (entry.kind in counts) counts[entry.kind] += 1;
  return counts;
}

// "2 takes and 1 completion are kept on this device."; '' for none.
export function keptText(entries) {
  const counts = countsByKind(entries);
  return total(counts) ? TEXT.kept(listOf(counts), total(counts) > 1) : '';
}

// "1 kept work order was sent."; '' when nothing was sent.
export function sentText(counts) {
  return total(counts) ? TEXT.sent(listOf(counts, 'kept'), total(counts) > 1) : '';
}

// Said when a step is kept: "The take is kept on this device and …".
export const keptNote = (kind) => TEXT.keptNote(NOUNS[kind][0]);

// One line per kept entry: the new order, or the step on an existing one.
export function describe(entry) {
  if (entry.kind === 'create') return `${label(PRIORITY_LABELS, entry.input.priority)} · ${orderTitle(entry.input)}`;
  const title = entry.title || `#${entry.orderId}`;
  return entry.kind === 'take' ? TEXT.take(title) : TEXT.complete(title);
}

// Why a held entry waits for the technician (reason from kept-rules.js).
export function heldText(entry, now) {
  return entry.held === 'old' ? TEXT.old(entry.at, now) : TEXT.changed;
}
