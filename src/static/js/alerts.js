// Alerts while the board is open: a technician hears of being put on an
// order and of urgent work, an Admin of orders put on hold, resumed or
// completed. Each alert is a dismissable note on the page (announced), a
// buzz where the device vibrates, a short beep where sound is allowed, and
// a notification from the service worker while the page is in the
// background and the member has allowed them. No push service: nothing
// arrives while the page is closed.

import { $, el } from './dom.js';
import { HOLD_LABELS, label } from './vocab.js';

const TEXT = {
  title: 'Work order board',
  assigned: (id) => `You are on work order #${id}.`,
  urgent: (id, problem) => `Urgent work order #${id}${problem ? `: ${problem}` : ''}.`,
  held: (id, who, d) => `${who} put #${id} on hold, ${label(HOLD_LABELS, d.reason)}${d.text ? `: ${d.text}` : ''}.`,
  resumed: (id, who) => `${who} resumed work on #${id}.`,
  completed: (id, who) => `${who} completed #${id}.`,
  someone: 'Someone',
  dismiss: 'Dismiss',
  dismissName: (text) => `Dismiss: ${text}`,
};

// Ids of events already alerted: a stream resumed after a reconnect may
// bring some of them again.
const REMEMBERED = 500;
const BEEP_HZ = 880;
const BEEP_SECONDS = 0.18;
const BUZZ_MS = [200, 100, 200];

// What the event tells this member, or '' when it is nothing to alert of.
// me: { id, role }; admin: whether the member is an Admin.
export function alertText(event, me, admin) {
  if (!event || !me || event.memberId === me.id) return '';
  const d = event.details ?? {};
  const who = event.memberName ?? TEXT.someone;
  if (admin) {
    if (event.kind === 'hold') return TEXT.held(event.orderId, who, d);
    if (event.kind === 'resume') return TEXT.resumed(event.orderId, who);
    if (event.kind === 'complete') return TEXT.completed(event.orderId, who);
    return '';
  }
  const onItNow = (d.executors ?? []).includes(me.id) && !(d.executorsBefore ?? []).includes(me.id);
  if (event.kind === 'assign' && onItNow) return TEXT.assigned(event.orderId);
  if (event.kind === 'create' && d.priority === 'urgent') return TEXT.urgent(event.orderId, d.problem);
  return '';
}

export function startAlerts({ member, isAdmin }) {
  const region = $('#alerts');
  const turnOn = $('#alerts-on');
  const seen = new Set();
  let audio = null;

  const canAsk = () => 'Notification' in window && Notification.permission === 'default';
  turnOn.hidden = !canAsk();

  // Sound may start only after a gesture: the first tap anywhere (or the
  // button) readies it.
  function readySound() {
    if (audio || !window.AudioContext) return;
    audio = new AudioContext();
  }
  document.addEventListener('pointerdown', readySound, { once: true });

  turnOn.addEventListener('click', async () => {
    readySound();
    try {
      await Notification.requestPermission();
    } finally {
      turnOn.hidden = !canAsk();
    }
  });

  function beep() {
    if (!audio || audio.state !== 'running') return;
    const tone = audio.createOscillator();
    const volume = audio.createGain();
    tone.frequency.value = BEEP_HZ;
    volume.gain.setValueAtTime(0.2, audio.currentTime);
    volume.gain.exponentialRampToValueAtTime(0.001, audio.currentTime + BEEP_SECONDS);
    tone.connect(volume).connect(audio.destination);
    tone.start();
    tone.stop(audio.currentTime + BEEP_SECONDS);
  }

  async function notify(text, id) {
    if (document.visibilityState !== 'hidden') return;
    if (!('Notification' in window) || Notification.permission !== 'granted') return;
    const registration = await navigator.serviceWorker?.ready;
    await registration?.showNotification(TEXT.title, { body: text, tag: `event-${id}` });
  }

  // A technician's new work is one note per order: the assignment of an
  // urgent order that already alerted says so in its place, without another
  // buzz. key: the order's id, or null for a note of its own.
  const notes = new Map();
  function show(text, key) {
    const shown = key === null ? null : notes.get(key);
    if (shown?.isConnected) {
      shown.querySelector('p').textContent = text;
      shown.querySelector('button').setAttribute('aria-label', TEXT.dismissName(text));
      return false;
    }
    const note = el(
      'div',
      { class: 'alert-note' },
      el('p', {}, text),
      el(
        'button',
        {
          type: 'button',
          class: 'button small secondary',
          'aria-label': TEXT.dismissName(text),
          onclick: () => {
            note.remove();
            notes.delete(key);
          },
        },
        TEXT.dismiss,
      ),
    );
    if (key !== null) notes.set(key, note);
    region.append(note);
    return true;
  }

  // Called with every event the board's stream brings.
  return (event) => {
    if (!event?.id || seen.has(event.id)) return;
    seen.add(event.id);
    if (seen.size > REMEMBERED) seen.delete(seen.values().next().value);
    const admin = isAdmin();
    const text = alertText(event, member(), admin);
    if (!text || !show(text, admin ? null : event.orderId)) return;
    navigator.vibrate?.(BUZZ_MS);
    beep();
    notify(text, event.id).catch(() => {});
  };
}
