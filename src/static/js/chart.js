// A horizontal bar chart drawn as SVG. Bars share one scale, so their
// lengths compare directly; each bar carries its value as text as well.
// The drawing is as wide as the space it gets, one unit per CSS pixel, so
// its text keeps its size on a phone instead of shrinking with the chart.

import { el } from './dom.js';

const SVG = 'http://www.w3.org/2000/svg';

// One figure of a page's stats list: its value over its name; key marks it
// (data-stat) for the tests.
export function stat(name, value, key) {
  return el(
    'li',
    { class: 'stat', dataset: { stat: key } },
    el('span', { class: 'value' }, value),
    el('span', { class: 'name' }, name),
  );
}

function svgEl(tag, attributes = {}, text) {
  const node = document.createElementNS(SVG, tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, String(value));
  if (text !== undefined) node.textContent = String(text);
  return node;
}

// bars: [{ label, value, color }]; width: the space in CSS pixels.
export function barChart(bars, { title, description, width: space = 600 }) {
  const width = Math.round(Math.max(260, Math.min(600, space)));
  const labelWidth = width < 420 ? 112 : 150;
  const barHeight = 34;
  const gap = 16;
  const top = 8;
  const height = top + bars.length * (barHeight + gap);
  const max = Math.max(1, ...bars.map((bar) => bar.value));
  const scale = (width - labelWidth - 60) / max;

  const svg = svgEl('svg', {
    viewBox: `0 0 ${width} ${height}`,
    role: 'img',
    'aria-labelledby': 'chart-title chart-desc',
  });
  svg.append(svgEl('title', { id: 'chart-title' }, title), svgEl('desc', { id: 'chart-desc' }, description));

  bars.forEach((bar, index) => {
    const y = top + index * (barHeight + gap);
    const length = Math.max(bar.value ? 3 : 0, bar.value * scale);
    const group = svgEl('g', { 'data-bar': bar.label });
    group.append(
      svgEl(
        'text',
        { x: 0, y: y + barHeight / 2, 'dominant-baseline': 'middle', 'font-size': 16, fill: '#1d2733' },
        bar.label,
      ),
      svgEl('rect', { x: labelWidth, y, width: width - labelWidth - 60, height: barHeight, rx: 5, fill: '#eef1f4' }),
      svgEl('rect', { x: labelWidth, y, width: length, height: barHeight, rx: 5, fill: bar.color }),
      svgEl(
        'text',
        {
          x: labelWidth + length + 8,
          y: y + barHeight / 2,
          'dominant-baseline': 'middle',
          'font-size': 16,
          'font-weight': 700,
          fill: '#1d2733',
        },
        bar.value,
      ),
    );
    svg.append(group);
  });
  return svg;
}
