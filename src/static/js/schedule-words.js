// A preventive schedule in the crew's words ("Every 3 months from 31 Jan
// 2027") and its next due date. Dates are calendar dates in UTC, written
// YYYY-MM-DD as the API writes them; the due dates follow the server's rules
// (a month without the start's day takes its last day).

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
export const WEEKDAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];
export const RECURRENCES = ['days', 'weeks', 'months', 'weekday'];
export const RECURRENCE_LABELS = { days: 'Days', weeks: 'Weeks', months: 'Months', weekday: 'Weeks, on a weekday' };

const DAY_MS = 86400000;
const pad = (n) => String(n).padStart(2, '0');

// Days since 1970 of a YYYY-MM-DD date, or null for any other text.
export function dayNumber(text) {
  const match = /^(\d{4})-(\d\d)-(\d\d)$/.exec(text ?? '');
  if (!match) return null;
  const [, y, m, d] = match.map(Number);
  const time = Date.UTC(y, m - 1, d);
  const back = new Date(time);
  if (back.getUTCFullYear() !== y || back.getUTCMonth() !== m - 1 || back.getUTCDate() !== d) return null;
  return time / DAY_MS;
}

export function dateOf(day) {
  const date = new Date(day * DAY_MS);
  return `${date.getUTCFullYear()}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`;
}

// Today's date in UTC, the calendar the server's schedules keep.
export const todayOf = (now) => dateOf(Math.floor(now.getTime() / DAY_MS));

// "31 Jan 2027".
export function dateWords(text) {
  const day = dayNumber(text);
  if (day === null) return text ?? '';
  const date = new Date(day * DAY_MS);
  return `${date.getUTCDate()} ${MONTHS[date.getUTCMonth()]} ${date.getUTCFullYear()}`;
}

const every = (n, one, many) => (n === 1 ? `Every ${one}` : `Every ${n} ${many}`);

// "Every day", "Every 2 weeks", "Every 3 months", "Every Monday",
// "Every 2 weeks on Monday", each followed by " from 31 Jan 2027".
export function recurrenceWords({ recurrence, interval = 1, weekday, startDate }) {
  const n = interval ?? 1;
  const from = ` from ${dateWords(startDate)}`;
  switch (recurrence) {
    case 'days':
      return every(n, 'day', 'days') + from;
    case 'weeks':
      return every(n, 'week', 'weeks') + from;
    case 'months':
      return every(n, 'month', 'months') + from;
    case 'weekday': {
      const name = WEEKDAYS[(weekday ?? 1) - 1] ?? '';
      return (n === 1 ? `Every ${name}` : `Every ${n} weeks on ${name}`) + from;
    }
    default:
      return recurrence + from;
  }
}

// The k-th monthly due date: the start's day, or the month's last day.
function monthlyDue(start, k, n) {
  const date = new Date(start * DAY_MS);
  const months = date.getUTCFullYear() * 12 + date.getUTCMonth() + k * n;
  const year = Math.floor(months / 12);
  const month = months % 12;
  const last = new Date(Date.UTC(year, month + 1, 0)).getUTCDate();
  return Date.UTC(year, month, Math.min(date.getUTCDate(), last)) / DAY_MS;
}

// The schedule's first due date on or after `today` (both YYYY-MM-DD).
export function nextDue({ recurrence, interval = 1, weekday, startDate }, today) {
  const start = dayNumber(startDate);
  const from = dayNumber(today);
  if (start === null || from === null) return null;
  const n = Math.max(1, interval ?? 1);
  if (recurrence === 'months') {
    const a = new Date(start * DAY_MS);
    const b = new Date(from * DAY_MS);
    const between = (b.getUTCFullYear() - a.getUTCFullYear()) * 12 + (b.getUTCMonth() - a.getUTCMonth());
    let k = Math.max(0, Math.floor(between / n));
    while (k > 0 && monthlyDue(start, k - 1, n) >= from) k -= 1;
    while (monthlyDue(start, k, n) < from) k += 1;
    return dateOf(monthlyDue(start, k, n));
  }
  let first = start;
  // 1970-01-01 was a Thursday: ISO weekday 4.
  if (recurrence === 'weekday') first += ((weekday ?? 1) - ((((start + 3) % 7) + 7) % 7) - 1 + 7) % 7;
  const step = recurrence === 'days' ? n : 7 * n;
  if (from <= first) return dateOf(first);
  return dateOf(first + Math.ceil((from - first) / step) * step);
}
