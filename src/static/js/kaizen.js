// The improvement summary (kaizen) page: the counts as numbers and as a bar chart.

import { api } from './api.js';
import { barChart, stat } from './chart.js';
import { $, el, replaceChildren } from './dom.js';
import { startPage } from './page.js';

const content = $('#kaizen-content');

const TEXT = {
  total: 'Improvements counted',
  implemented: 'Made: completed orders',
  pending: 'Waiting: pending orders',
  rate: 'Share made',
  bars: { implemented: 'Made', pending: 'Waiting', total: 'Counted' },
  chartTitle: 'Improvements',
  chartDescription: (made, waiting, total) => `${made} made and ${waiting} waiting, ${total} counted.`,
};

async function load() {
  try {
    const kaizen = await api('GET', '/kaizen');
    const { totalKaizens: total, implementedKaizens: implemented, pendingKaizens: pending } = kaizen;
    const rate = total ? Math.round((implemented / total) * 100) : 0;
    const figure = el('figure', { class: 'chart' });
    replaceChildren(
      content,
      el(
        'ul',
        { class: 'stats' },
        stat(TEXT.total, total, 'total'),
        stat(TEXT.implemented, implemented, 'implemented'),
        stat(TEXT.pending, pending, 'pending'),
        stat(TEXT.rate, `${rate}%`, 'rate'),
      ),
      figure,
    );
    const draw = () =>
      replaceChildren(
        figure,
        barChart(
          [
            { label: TEXT.bars.implemented, value: implemented, color: '#1e7b4a' },
            { label: TEXT.bars.pending, value: pending, color: '#d49100' },
            { label: TEXT.bars.total, value: total, color: '#1f5f7a' },
          ],
          {
            title: TEXT.chartTitle,
            description: TEXT.chartDescription(implemented, pending, total),
            // The figure's own padding is not room for the drawing.
            width: figure.clientWidth - 24,
          },
        ),
      );
    draw();
    let lastWidth = figure.clientWidth;
    window.addEventListener('resize', () => {
      if (figure.clientWidth !== lastWidth) {
        lastWidth = figure.clientWidth;
        draw();
      }
    });
  } catch (error) {
    if (error.status === 401) return;
    replaceChildren(content, el('p', { class: 'notice', 'data-kind': 'error', role: 'alert' }, error.message));
  } finally {
    content.setAttribute('aria-busy', 'false');
  }
}

if (startPage(content, '/kaizen')) load();
else content.setAttribute('aria-busy', 'false');
