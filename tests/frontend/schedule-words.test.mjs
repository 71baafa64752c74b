// A schedule in words and its next due date, on the server's calendar rules:
// month ends and leap years, weekdays, and every N of each kind.

import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { dateWords, nextDue, recurrenceWords, todayOf } from '../../src/static/js/schedule-words.js';

describe('recurrenceWords', () => {
  test('each kind reads as the crew says it', () => {
    const cases = [
      [{ recurrence: 'months', interval: 3, startDate: '2027-01-31' }, 'Every 3 months from 31 Jan 2027'],
      [{ recurrence: 'months', interval: 1, startDate: '2027-01-31' }, 'Every month from 31 Jan 2027'],
      [{ recurrence: 'days', interval: 1, startDate: '2027-03-01' }, 'Every day from 1 Mar 2027'],
      [{ recurrence: 'days', interval: 10, startDate: '2027-03-01' }, 'Every 10 days from 1 Mar 2027'],
      [{ recurrence: 'weeks', interval: 2, startDate: '2028-02-29' }, 'Every 2 weeks from 29 Feb 2028'],
      [{ recurrence: 'weekday', interval: 1, weekday: 1, startDate: '2027-01-01' }, 'Every Monday from 1 Jan 2027'],
      [
        { recurrence: 'weekday', interval: 2, weekday: 7, startDate: '2027-01-01' },
        'Every 2 weeks on Sunday from 1 Jan 2027',
      ],
    ];
    for (const [schedule, words] of cases) assert.equal(recurrenceWords(schedule), words);
  });

  test('a date that is no date is shown as written', () => {
    assert.equal(dateWords('2027-02-30'), '2027-02-30');
    assert.equal(dateWords('2027-12-05'), '5 Dec 2027');
  });
});

describe('nextDue', () => {
  const cases = [
    // [recurrence, interval, weekday, start, today, next]
    ['months', 1, null, '2027-01-31', '2027-02-01', '2027-02-28'],
    ['months', 1, null, '2028-01-31', '2028-02-01', '2028-02-29'],
    ['months', 1, null, '2027-01-31', '2027-03-01', '2027-03-31'],
    ['months', 3, null, '2027-01-31', '2027-02-01', '2027-04-30'],
    ['months', 12, null, '2028-02-29', '2029-01-01', '2029-02-28'],
    ['months', 1, null, '2027-01-31', '2027-01-31', '2027-01-31'],
    ['months', 1, null, '2027-05-15', '2027-01-01', '2027-05-15'],
    ['days', 3, null, '2027-01-01', '2027-01-05', '2027-01-07'],
    ['days', 1, null, '2027-01-01', '2027-01-05', '2027-01-05'],
    ['weeks', 2, null, '2027-01-01', '2027-01-02', '2027-01-15'],
    ['weekday', 1, 1, '2027-01-01', '2027-01-01', '2027-01-04'],
    ['weekday', 2, 1, '2027-01-01', '2027-01-05', '2027-01-18'],
    ['weekday', 1, 5, '2027-01-01', '2026-12-01', '2027-01-01'],
    ['weekday', 1, 7, '1969-12-01', '1969-12-01', '1969-12-07'],
  ];
  for (const [recurrence, interval, weekday, startDate, today, next] of cases) {
    test(`${recurrence} every ${interval} from ${startDate}, on ${today}: ${next}`, () => {
      assert.equal(nextDue({ recurrence, interval, weekday, startDate }, today), next);
    });
  }

  test('today is the UTC calendar day', () => {
    assert.equal(todayOf(new Date('2027-01-31T23:30:00Z')), '2027-01-31');
    assert.equal(todayOf(new Date('2027-02-01T00:10:00+07:00')), '2027-01-31');
  });
});
