// Sign-in and registration forms of the main page. The registration rules
// are shown, and ticked off while typing, before anything is sent; the
// server still decides, and its message is shown as it words it. A server
// too busy to hash passwords at the moment (503) is asked once more after
// the wait it names, and the person is told so meanwhile.

import { api, busyRetryDelay } from './api.js';
import { $, $$, say } from './dom.js';
import { session } from './storage.js';

const busyText = (seconds) => `Server busy, trying again in ${seconds} s…`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs call(); when the server turns it away as busy, tells onWait the
// seconds it waits and runs it once more.
async function withOneBusyRetry(call, onWait) {
  try {
    return await call();
  } catch (error) {
    const seconds = busyRetryDelay(error);
    if (seconds === null) throw error;
    onWait(seconds);
    await sleep(seconds * 1000);
    return call();
  }
}

const byteLength = (text) => new TextEncoder().encode(text).length;

const RULES = {
  'name-length': ({ name }) => {
    const n = byteLength(name.trim());
    return n >= 3 && n <= 50;
  },
  'password-length': ({ password }) => password.length >= 8 && byteLength(password) <= 72,
  'password-upper': ({ password }) => /[A-Z]/.test(password),
  'password-lower': ({ password }) => /[a-z]/.test(password),
  'password-digit': ({ password }) => /[0-9]/.test(password),
};

function showRules(form) {
  const values = { name: form.elements.name.value, password: form.elements.password.value };
  for (const item of $$('[data-rule]', form)) {
    const met = RULES[item.dataset.rule](values);
    item.dataset.met = String(met);
    let state = item.querySelector('.sr-only');
    if (!state) {
      state = document.createElement('span');
      state.className = 'sr-only';
      item.append(state);
    }
    state.textContent = met ? ' (met)' : ' (not met yet)';
  }
}

export function wireAuthForms(onSignedIn) {
  const loginForm = $('#login-form');
  const registerForm = $('#register-form');
  const loginMessage = $('#login-message');
  const registerMessage = $('#register-message');

  async function submit(form, path, message) {
    const button = form.querySelector('button[type=submit]');
    button.disabled = true;
    say(message, '');
    const body = { name: form.elements.name.value, password: form.elements.password.value };
    try {
      const answer = await withOneBusyRetry(
        () => api('POST', path, { auth: false, body }),
        (seconds) => say(message, busyText(seconds), 'info'),
      );
      say(message, '');
      const { token, member } = answer.data;
      session.save(token, member);
      form.reset();
      showRules(registerForm);
      onSignedIn(answer.message);
    } catch (error) {
      say(message, error.message, 'error');
    } finally {
      button.disabled = false;
    }
  }

  loginForm.addEventListener('submit', (event) => {
    event.preventDefault();
    submit(loginForm, '/login', loginMessage);
  });
  registerForm.addEventListener('submit', (event) => {
    event.preventDefault();
    submit(registerForm, '/register', registerMessage);
  });
  registerForm.addEventListener('input', () => showRules(registerForm));
  showRules(registerForm);
}
