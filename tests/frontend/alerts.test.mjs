// Which events of the board's stream alert which member.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { alertText } from '../../src/static/js/alerts.js';

const tech = { id: 7, role: 'Operator' };
const boss = { id: 1, role: 'Admin' };
const event = (kind, memberId, details = {}) => ({ id: 100, orderId: 42, kind, memberId, memberName: 'Ana', details });

test('a technician hears of being put on an order and of urgent work, not of their own steps', () => {
  const cases = [
    [event('assign', 1, { executors: [7, 8], executorsBefore: [] }), 'You are on work order #42.'],
    [event('assign', 1, { executors: [7], executorsBefore: [7] }), ''],
    [event('assign', 1, { executors: [8], executorsBefore: [7] }), ''],
    [event('assign', 7, { executors: [7], executorsBefore: [] }), ''],
    [
      event('create', 1, { priority: 'urgent', problem: 'Fire door jammed' }),
      'Urgent work order #42: Fire door jammed.',
    ],
    [event('create', 1, { priority: 'high', problem: 'Belt slips' }), ''],
    [event('create', 7, { priority: 'urgent' }), ''],
    [event('hold', 1, { reason: 'parts' }), ''],
  ];
  for (const [e, text] of cases) assert.equal(alertText(e, tech, false), text, JSON.stringify(e));
});

test('an Admin hears of holds, resumes and completions by others', () => {
  const cases = [
    [
      event('hold', 7, { reason: 'parts', text: 'Seal kit ordered' }),
      'Ana put #42 on hold, waiting for parts: Seal kit ordered.',
    ],
    [event('hold', 7, { reason: 'contractor' }), 'Ana put #42 on hold, waiting for a contractor.'],
    [event('resume', 7), 'Ana resumed work on #42.'],
    [event('complete', 7), 'Ana completed #42.'],
    [{ ...event('complete', 7), memberName: null }, 'Someone completed #42.'],
    [event('hold', 1, { reason: 'parts' }), ''],
    [event('assign', 7, { executors: [1] }), ''],
    [event('create', 7, { priority: 'urgent' }), ''],
  ];
  for (const [e, text] of cases) assert.equal(alertText(e, boss, true), text, JSON.stringify(e));
});
