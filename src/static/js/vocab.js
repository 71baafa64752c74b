// The board's fixed vocabulary and how each word is shown.

export const PRIORITIES = ['urgent', 'high', 'medium', 'low'];
export const STATUSES = ['pending', 'progress', 'completed'];

export const PRIORITY_LABELS = { urgent: 'Urgent', high: 'High', medium: 'Medium', low: 'Low' };
export const STATUS_LABELS = { pending: 'Pending', progress: 'In progress', completed: 'Completed' };
export const MEMBER_STATUS_LABELS = { standby: 'Standby', onjob: 'On a job' };

export const label = (labels, word) => labels[word] || word || '—';

// The checks a technician goes through before starting work; offered as
// ready-made checklist items, and free items can be added beside them.
export const STANDARD_CHECKS = [
  'Lockout/tagout applied and verified',
  'Energy sources isolated and tested dead',
  'Personal protective equipment worn',
  'Work area barricaded and signed',
  'Permit to work issued',
  'Tools and test equipment inspected',
];

// Orders newest first: the database hands out increasing ids.
export const newestFirst = (a, b) => b.id - a.id;

const PRIORITY_RANK = new Map(PRIORITIES.map((word, index) => [word, index]));
const rank = (order) => PRIORITY_RANK.get(order.priority) ?? PRIORITIES.length;

// The work list: open orders before completed ones, the most pressing
// priority first, and within a priority the oldest first (order ids grow
// with time, so they break ties and stand in for unreadable times).
export function workListOrder(a, b, reportedAt) {
  const done = (order) => (order.status === 'completed' ? 1 : 0);
  if (done(a) !== done(b)) return done(a) - done(b);
  if (rank(a) !== rank(b)) return rank(a) - rank(b);
  const ta = reportedAt(a);
  const tb = reportedAt(b);
  if (ta !== null && tb !== null && ta !== tb) return ta - tb;
  return a.id - b.id;
}
