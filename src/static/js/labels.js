// Printable labels: a QR code per machine that a phone camera opens as the
// machine's "Report a problem" form, with the machine's code and name under
// it. Made in the browser by the vendored qrcode-generator, so printing
// needs nothing from outside the plant's network.

import qrcode from '/static/vendor/qrcode-generator/qrcode.mjs';
import { el } from './dom.js';

// Module size in CSS pixels of the drawn image; print CSS scales it to the label.
const CELL = 4;
const MARGIN = 4; // the quiet zone, in cells

// The address a label's code opens: the machine's report form.
export function labelAddress(machine, origin = location.origin) {
  return `${origin}/equipment?code=${encodeURIComponent(machine.code)}&report=1`;
}

export function qrImage(text, alt) {
  const code = qrcode(0, 'M');
  code.addData(text);
  code.make();
  return el('img', { class: 'label-code', src: code.createDataURL(CELL, MARGIN * CELL), alt });
}

export function label(machine) {
  return el(
    'li',
    { class: 'label', dataset: { code: machine.code } },
    qrImage(labelAddress(machine), `QR code: report a problem on ${machine.code}`),
    el('strong', { class: 'label-title' }, machine.code),
    el('span', { class: 'label-name' }, machine.name),
    machine.location ? el('span', { class: 'label-place' }, machine.location) : null,
    el('span', { class: 'label-hint' }, 'Scan to report a problem'),
  );
}
