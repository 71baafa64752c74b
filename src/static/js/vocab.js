// The board's fixed vocabulary: the words the API uses, and how each is
// shown to the crew. Shown texts are kept in the *_LABELS tables so they can
// move into a message catalogue as they are.

// An order's status, as the API writes it.
export const STATUS = { pending: 'pending', progress: 'progress', completed: 'completed' };
// A member's status: on a job while an order in progress lists them.
export const MEMBER_STATUS = { standby: 'standby', onjob: 'onjob' };
// The role that sees every order and assigns executors.
export const ADMIN_ROLE = 'Admin';

export const PRIORITIES = ['urgent', 'high', 'medium', 'low'];
export const STATUSES = [STATUS.pending, STATUS.progress, STATUS.completed];

export const PRIORITY_LABELS = { urgent: 'Urgent', high: 'High', medium: 'Medium', low: 'Low' };
export const STATUS_LABELS = { pending: 'Pending', progress: 'In progress', completed: 'Completed' };
export const MEMBER_STATUS_LABELS = { standby: 'Available', onjob: 'On a job' };
// The API's role "Operator" is the crew's technician.
export const ROLE_LABELS = { Operator: 'Technician', Admin: 'Admin' };

// The causes a close-out names, as the API writes them, and their words.
export const CAUSES = ['wear', 'misuse', 'design', 'unknown', 'other'];
export const CAUSE_LABELS = {
  wear: 'Wear',
  misuse: 'Misuse',
  design: 'Design fault',
  unknown: 'Unknown',
  other: 'Other',
};

// What an order on hold waits for, as the badge on its card says it.
export const HOLD_LABELS = {
  parts: 'waiting for parts',
  production: 'waiting for production',
  contractor: 'waiting for a contractor',
  other: 'waiting',
};

export const label = (labels, word) => labels[word] || word || '—';

// A list said in words: "a", "a and b", "a, b and c".
export function andList(items) {
  return items.length > 1 ? `${items.slice(0, -1).join(', ')} and ${items.at(-1)}` : (items[0] ?? '');
}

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
