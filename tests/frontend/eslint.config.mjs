// ESLint over the pages' scripts, the service worker and the JavaScript
// tests. Besides the recommended rules, it keeps the pages' house rules:
// only the storage module touches localStorage and IndexedDB, only the API
// module calls fetch, no markup is built from text, and every time of day
// comes from the clock in time.js.

import js from '@eslint/js';
import globals from 'globals';

const PAGES = 'src/static/js/**/*.js';
const FETCH = { selector: "CallExpression[callee.name='fetch']", message: 'Call the server through api.js.' };
const CLOCK = {
  selector: "NewExpression[callee.name='Date'][arguments.length=0]",
  message: 'Ask clock.now() in time.js for the time.',
};

export default [
  { basePath: '../..' },
  { ignores: ['**/node_modules/**', 'build/**', 'tests/api/**', 'src/static/vendor/**'] },
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2023, sourceType: 'module' },
    rules: {
      eqeqeq: 'error',
      'no-var': 'error',
      'prefer-const': 'error',
      'object-shorthand': 'error',
      'no-unused-vars': ['error', { args: 'after-used', ignoreRestSiblings: true }],
    },
  },
  { files: [PAGES], languageOptions: { globals: globals.browser } },
  { files: ['src/sw.js'], languageOptions: { globals: globals.serviceworker } },
  { files: ['tests/**/*.mjs'], languageOptions: { globals: { ...globals.node, ...globals.browser } } },
  {
    files: [PAGES],
    ignores: ['src/static/js/storage.js'],
    rules: {
      'no-restricted-globals': [
        'error',
        { name: 'localStorage', message: 'Read and write device storage through storage.js.' },
        { name: 'sessionStorage', message: 'Read and write device storage through storage.js.' },
        { name: 'indexedDB', message: 'Read and write device storage through storage.js.' },
      ],
    },
  },
  // Each house rule applies to every page script but the one module that
  // owns the thing it guards.
  ...[
    ['src/static/js/api.js', FETCH],
    ['src/static/js/time.js', CLOCK],
  ].map(([owner, rule]) => ({ files: [PAGES], ignores: [owner], rules: { 'no-restricted-syntax': ['error', rule] } })),
  {
    files: [PAGES],
    ignores: ['src/static/js/api.js', 'src/static/js/time.js'],
    rules: { 'no-restricted-syntax': ['error', FETCH, CLOCK] },
  },
  {
    files: [PAGES, 'src/sw.js'],
    rules: {
      'no-restricted-properties': [
        'error',
        ...['innerHTML', 'outerHTML', 'insertAdjacentHTML'].map((property) => ({
          property,
          message: 'Build nodes with dom.js: text never becomes markup.',
        })),
        { object: 'Date', property: 'now', message: 'Ask clock.now() in time.js for the time.' },
      ],
    },
  },
];
