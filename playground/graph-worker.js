// The drawing worker: Graphviz in WebAssembly (viz.js, copied from
// @viz-js/viz into the site) lays out the automaton's DOT text as SVG, off
// the main thread, so a large automaton cannot freeze the page.
import { instance } from './viz.js';

const viz = instance();

self.onmessage = async (event) => {
  const { id, dot } = event.data;
  try {
    const v = await viz;
    const result = v.render(dot, { format: 'svg' });
    if (result.status === 'success') {
      self.postMessage({ id, svg: result.output });
    } else {
      self.postMessage({ id, error: result.errors.map((e) => e.message).join('\n') });
    }
  } catch (error) {
    self.postMessage({ id, error: String(error) });
  }
};
viz.then(() => self.postMessage({ ready: true }));
