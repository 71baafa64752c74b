// Follows the server's stream of history events while the board is open,
// so a change made anywhere shows at once instead of at the next poll.
// EventSource cannot send the token in a header, so the stream is read with
// fetch and parsed here. When the stream drops, it is opened again after a
// growing pause, resuming after the last event received.

import { openEventStream } from './api.js';
import { noteStreamHeard } from './connection.js';

const FIRST_RETRY_MS = 1000;
const LONGEST_RETRY_MS = 30000;
// Answers that will not change by asking again: no stream for this member
// or this server (the board keeps polling).
const LASTING = new Set([403, 404, 501]);

// Splits the text/event-stream format into events: { id, data } for each
// message with data; comments and other fields are skipped.
export function eventParser(onEvent) {
  let buffer = '';
  let id = '';
  let data = [];
  return (chunk) => {
    buffer += chunk;
    let end;
    while ((end = buffer.search(/\r\n|\r|\n/)) >= 0) {
      const line = buffer.slice(0, end);
      buffer = buffer.slice(end + (buffer.startsWith('\r\n', end) ? 2 : 1));
      if (line === '') {
        if (data.length) onEvent({ id, data: data.join('\n') });
        data = [];
        continue;
      }
      if (line.startsWith(':')) continue;
      const colon = line.indexOf(':');
      const field = colon < 0 ? line : line.slice(0, colon);
      const value = colon < 0 ? '' : line.slice(colon + 1).replace(/^ /, '');
      if (field === 'id') id = value;
      else if (field === 'data') data.push(value);
    }
  };
}

// onEvent(event object), onState(true while the stream is open). Answers a
// function that stops following.
export function followEvents({ onEvent, onState }) {
  const controller = new AbortController();
  let lastEventId = '';
  let retryMs = FIRST_RETRY_MS;
  let stopped = false;

  async function readOnce() {
    const response = await openEventStream(lastEventId, controller.signal);
    onState(true);
    retryMs = FIRST_RETRY_MS;
    const parse = eventParser(({ id, data }) => {
      if (id) lastEventId = id;
      try {
        onEvent(JSON.parse(data));
      } catch {
        // A message that is not JSON is no event of ours.
      }
    });
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
      noteStreamHeard();
      parse(value);
    }
  }

  (async () => {
    while (!stopped) {
      try {
        await readOnce();
      } catch (error) {
        noteStreamHeard(false);
        if (stopped) return;
        if (error.status === 401 || LASTING.has(error.status)) {
          onState(false);
          return;
        }
        if (error.retryAfter) retryMs = Math.max(retryMs, error.retryAfter * 1000);
      }
      noteStreamHeard(false);
      onState(false);
      if (stopped) return;
      // Spread out, so boards that lost one instance do not all come back at once.
      await new Promise((resolve) => setTimeout(resolve, retryMs * (0.5 + Math.random() / 2)));
      retryMs = Math.min(retryMs * 2, LONGEST_RETRY_MS);
    }
  })();

  return () => {
    stopped = true;
    controller.abort();
  };
}
