// The machine register as the pages read it: every active machine, in code
// order, following the register's pages.

import { readTagged } from './api.js';

export async function activeMachines() {
  const machines = [];
  let path = '/equipment?active=true&limit=200';
  while (path) {
    const page = await readTagged({ method: 'GET', path });
    machines.push(...(page.body ?? []));
    path = page.next;
  }
  return machines.sort((a, b) => a.code.localeCompare(b.code));
}
