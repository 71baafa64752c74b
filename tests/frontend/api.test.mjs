// How long the pages wait before trying a busy server again.

import assert from 'node:assert/strict';
import { test } from 'node:test';
import { ApiError, busyRetryDelay, nextLink, parseRetryAfter } from '../../src/static/js/api.js';

test('Retry-After is read as seconds or as an HTTP date', () => {
  const now = new Date('2026-03-01T10:00:00Z');
  for (const [value, expected] of [
    ['1', 1],
    ['0', 0],
    [' 120 ', 120],
    ['Sun, 01 Mar 2026 10:00:05 GMT', 5],
    ['Sun, 01 Mar 2026 10:00:04 GMT', 4],
    ['Sun, 01 Mar 2026 09:59:00 GMT', 0], // already past
    ['-3', null],
    ['1.5', null],
    ['soon', null],
    ['', null],
    [null, null],
  ]) {
    assert.equal(parseRetryAfter(value, now), expected, String(value));
  }
});

test('only a 503 is tried again, after at least a second and at most a minute', () => {
  const busy = (retryAfter) => new ApiError('http', 'Server is busy', { status: 503, retryAfter });
  for (const [error, expected] of [
    [busy(1), 1],
    [busy(3), 3],
    [busy(0), 1],
    [busy(null), 1], // no Retry-After
    [busy(60), 60],
    [busy(61), null], // too long to sit on the form
    [new ApiError('nodb', 'no database', { status: 503, retryAfter: 2 }), 2], // refused before the API answered
    [new ApiError('http', 'Too many attempts', { status: 429, retryAfter: 5 }), null],
    [new ApiError('http', 'Invalid username or password', { status: 401 }), null],
    [new ApiError('offline', 'The server cannot be reached.'), null],
    [undefined, null],
  ]) {
    assert.equal(busyRetryDelay(error), expected, `${error?.status} ${error?.retryAfter}`);
  }
});

test('the next page is the path under /api of the Link marked rel="next"', () => {
  for (const [header, expected] of [
    [
      '</api/workorders?status=completed&limit=50&before=812>; rel="next"',
      '/workorders?status=completed&limit=50&before=812',
    ],
    ['</api/workorders?q=pump&before=9>; rel=next', '/workorders?q=pump&before=9'],
    ['</api/workorders?before=3>; rel="prev", </api/workorders?before=1>; rel="next"', '/workorders?before=1'],
    ['</api/workorders?before=3>; rel="prev"', ''],
    ['<https://elsewhere.example/api/x>; rel="next"', ''],
    [
      '</api/workorders?status=pending,progress&limit=200&before=8812>; rel="next"',
      '/workorders?status=pending,progress&limit=200&before=8812',
    ],
    [
      '</api/workorders?status=a,b&before=3>; rel="prev", </api/workorders?status=a,b&before=1>; rel="next"',
      '/workorders?status=a,b&before=1',
    ],
    [null, ''],
    ['', ''],
  ]) {
    assert.equal(nextLink(header), expected, String(header));
  }
});
