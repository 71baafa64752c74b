// Reading the text/event-stream format as it arrives in pieces.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventParser } from '../../src/static/js/live-events.js';

function parse(chunks) {
  const events = [];
  const feed = eventParser((event) => events.push(event));
  for (const chunk of chunks) feed(chunk);
  return events;
}

const CASES = [
  {
    name: 'one message per blank line, ids kept',
    chunks: ['id: 7\ndata: {"a":1}\n\nid: 8\ndata: {"a":2}\n\n'],
    events: [
      { id: '7', data: '{"a":1}' },
      { id: '8', data: '{"a":2}' },
    ],
  },
  {
    name: 'pieces split anywhere, even inside a line break',
    chunks: ['id: 7\r', '\ndata: {"a"', ':1}\r\n', '\r\n'],
    events: [{ id: '7', data: '{"a":1}' }],
  },
  { name: 'comments and heartbeats carry nothing', chunks: [': keep-alive\n\n', ':x\n\n'], events: [] },
  {
    name: 'data lines join with line breaks; the id lasts to the next one',
    chunks: ['id: 3\ndata: a\ndata: b\n\ndata:c\n\n'],
    events: [
      { id: '3', data: 'a\nb' },
      { id: '3', data: 'c' },
    ],
  },
  { name: 'a message not yet ended waits', chunks: ['id: 9\ndata: {}\n'], events: [] },
];

for (const { name, chunks, events } of CASES) {
  test(name, () => assert.deepEqual(parse(chunks), events));
}
