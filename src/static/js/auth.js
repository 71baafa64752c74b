// Sign-in and registration forms of the main page. The registration rules
// are shown, and ticked off while typing, before anything is sent; the
// server still decides, and its message is shown as it words it.

import { api, session } from './api.js';
import { $, $$, say } from './dom.js';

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
    try {
      const answer = await api('POST', path, {
        auth: false,
        body: { name: form.elements.name.value, password: form.elements.password.value },
      });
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
