"use strict";
// The interactive chart's page: decodes the data that chart-host embedded
// (tools/host-simulation/ChartData.h says how), reduces what is in view to
// what the pixels can show, and draws the panes with uPlot. The pure parts
// are exported when this runs under node, for the tests that need no browser.
(function () {
  const POW10 = [1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8];
  // ValueKind of ChartData.h, as the --out CSV writes each.
  const KIND_TEXT = ["", "nan", "-nan", "inf", "-inf", ""];
  const NOT_PLOTTED = 5;

  function bytesOf(base64) {
    if (typeof Uint8Array.fromBase64 === "function") {
      return Uint8Array.fromBase64(base64);
    }
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) {
      bytes[i] = text.charCodeAt(i);
    }
    return bytes;
  }

  // LEB128 varints, with multiplications rather than shifts: they may hold
  // up to 2^53.
  function varintReader(bytes) {
    let at = 0;
    return {
      next() {
        let b = bytes[at++];
        if (b < 128) {
          return b;
        }
        let value = b & 127;
        let scale = 128;
        do {
          b = bytes[at++];
          value += (b & 127) * scale;
          scale *= 128;
        } while (b >= 128);
        return value;
      },
      get at() {
        return at;
      },
      set at(to) {
        at = to;
      },
      get done() {
        return at >= bytes.length;
      },
    };
  }

  function unzigzag(v) {
    return v % 2 === 1 ? -(v + 1) / 2 : v / 2;
  }

  // A column of n values: {values: Float64Array (NaN where not finite),
  // kinds: Uint8Array of ValueKind, or null when every value is finite}.
  function decodeColumn(column, n) {
    const bytes = bytesOf(column.data);
    let values;
    if (column.fixed) {
      values = new Float64Array(n);
      const power = POW10[column.scale];
      const reader = varintReader(bytes);
      let sum = 0;
      for (let i = 0; i < n; i++) {
        sum += unzigzag(reader.next());
        values[i] = power === 1 ? sum : sum / power;
      }
    } else {
      values = new Float64Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + 8 * n));
    }
    let kinds = null;
    const nonFinite = bytesOf(column.nonFinite);
    if (nonFinite.length > 0) {
      kinds = new Uint8Array(n);
      const reader = varintReader(nonFinite);
      let bar = 0;
      while (!reader.done) {
        bar += reader.next();
        kinds[bar] = reader.next();
        values[bar] = NaN;
      }
    }
    return { values, kinds };
  }

  // Each bar's close move (0 unchanged, 1 up, 2 down), four a byte.
  function decodeMoves(base64, n) {
    const bytes = bytesOf(base64);
    const moves = new Uint8Array(n);
    for (let i = 0; i < n; i++) {
      moves[i] = (bytes[i >> 2] >> (2 * (i & 3))) & 3;
    }
    return moves;
  }

  // The bar-time texts as written, front-coded: text k is decoded from the
  // restart before it.
  function textColumn(dates, n) {
    const bytes = bytesOf(dates.data);
    const restarts = decodeColumn(dates.restarts, Math.ceil(n / dates.restart)).values;
    const decoder = new TextDecoder();
    return function textAt(k) {
      const reader = varintReader(bytes);
      reader.at = restarts[Math.floor(k / dates.restart)];
      let text = new Uint8Array(0);
      for (let i = k - (k % dates.restart); i <= k; i++) {
        const shared = reader.next();
        const rest = reader.next();
        const next = new Uint8Array(shared + rest);
        next.set(text.subarray(0, shared));
        next.set(bytes.subarray(reader.at, reader.at + rest), shared);
        reader.at += rest;
        text = next;
      }
      return decoder.decode(text);
    };
  }

  // `x` as std::to_chars writes a double, which is how the --out CSV has
  // it: the shortest digits that read back, fixed or scientific, whichever
  // is shorter (fixed on a tie); `kind` when it is not finite.
  function csvNumber(x, kind) {
    if (kind) {
      return KIND_TEXT[kind];
    }
    if (x === 0) {
      return Object.is(x, -0) ? "-0" : "0";
    }
    const m = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(x.toExponential());
    const sign = m[1];
    const digits = m[2] + (m[3] || "");
    const exp = Number(m[4]);
    const scientific =
      m[2] + (m[3] ? "." + m[3] : "") + "e" + (exp < 0 ? "-" : "+") + String(Math.abs(exp)).padStart(2, "0");
    let fixed;
    if (exp >= digits.length - 1) {
      fixed = digits + "0".repeat(exp - digits.length + 1);
    } else if (exp >= 0) {
      fixed = digits.slice(0, exp + 1) + "." + digits.slice(exp + 1);
    } else {
      fixed = "0." + "0".repeat(-exp - 1) + digits;
    }
    return sign + (fixed.length <= scientific.length ? fixed : scientific);
  }

  // The bars a..b (inclusive) in at most `columns` groups, group g holding
  // bars [starts[g], starts[g + 1]): one bar each when they fit.
  function groupStarts(a, b, columns) {
    const count = b - a + 1;
    const groups = Math.max(1, Math.min(count, columns));
    const starts = new Float64Array(groups + 1);
    for (let g = 0; g <= groups; g++) {
      starts[g] = a + Math.floor((g * count) / groups);
    }
    return starts;
  }

  // Summaries of each block of BLOCK bars, made once per column, so that a
  // group of many bars reads its whole blocks' summaries and only its edge
  // bars one by one: at 2,000,000 bars in view a redraw reads 31,250
  // blocks a pane, not every bar.
  const BLOCK = 64;

  // Calls bar(i) for the bars of [s, e) outside whole blocks and block(b)
  // for each whole block inside, in the bars' order.
  function walk(s, e, blocks, bar, block) {
    let i = s;
    const first = Math.ceil(s / BLOCK);
    const last = Math.floor(e / BLOCK);
    if (blocks && last > first) {
      for (; i < first * BLOCK; i++) bar(i);
      for (let b = first; b < last; b++) block(b);
      i = last * BLOCK;
    }
    for (; i < e; i++) bar(i);
  }

  function blockCount(n) {
    return Math.floor(n / BLOCK);
  }

  // A line's blocks: the first, lowest, highest and last finite value.
  function lineBlocks(values) {
    const n = blockCount(values.length);
    const b = { first: new Float64Array(n), low: new Float64Array(n), high: new Float64Array(n), last: new Float64Array(n) };
    for (let k = 0; k < n; k++) {
      const r = reduceLine(values, [k * BLOCK, (k + 1) * BLOCK], null);
      b.first[k] = r.first[0];
      b.low[k] = r.low[0];
      b.high[k] = r.high[0];
      b.last[k] = r.last[0];
    }
    return b;
  }

  // A line's groups: the first, lowest, highest and last finite value of
  // each (NaN for none), and whether its first and last bars are finite, so
  // that a gap breaks the line and no spike inside a group is lost.
  function reduceLine(values, starts, blocks) {
    const groups = starts.length - 1;
    const first = new Float64Array(groups).fill(NaN);
    const low = new Float64Array(groups).fill(NaN);
    const high = new Float64Array(groups).fill(NaN);
    const last = new Float64Array(groups).fill(NaN);
    const opens = new Uint8Array(groups);
    const closes = new Uint8Array(groups);
    let min = Infinity;
    let max = -Infinity;
    let lo, hi, f, l;
    const bar = (i) => {
      const v = values[i];
      if (v === v) {
        if (f !== f) f = v;
        l = v;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    };
    const block = (k) => {
      if (blocks.first[k] === blocks.first[k]) {
        if (f !== f) f = blocks.first[k];
        l = blocks.last[k];
        if (blocks.low[k] < lo) lo = blocks.low[k];
        if (blocks.high[k] > hi) hi = blocks.high[k];
      }
    };
    for (let g = 0; g < groups; g++) {
      const s = starts[g];
      const e = starts[g + 1];
      lo = Infinity;
      hi = -Infinity;
      f = NaN;
      l = NaN;
      walk(s, e, blocks, bar, block);
      if (f === f) {
        first[g] = f;
        last[g] = l;
        low[g] = lo;
        high[g] = hi;
        if (lo < min) min = lo;
        if (hi > max) max = hi;
      }
      opens[g] = values[s] === values[s] ? 1 : 0;
      closes[g] = values[e - 1] === values[e - 1] ? 1 : 0;
    }
    return { starts, first, low, high, last, opens, closes, min, max };
  }

  // Candles' blocks: as their groups.
  function candleBlocks(open, high, low, close) {
    const n = blockCount(open.length);
    const b = { open: new Float64Array(n), high: new Float64Array(n), low: new Float64Array(n), close: new Float64Array(n) };
    for (let k = 0; k < n; k++) {
      const r = reduceCandles(open, high, low, close, [k * BLOCK, (k + 1) * BLOCK], null);
      b.open[k] = r.open[0];
      b.high[k] = r.high[0];
      b.low[k] = r.low[0];
      b.close[k] = r.close[0];
    }
    return b;
  }

  // Candles of the groups: the open of the first bar with all four prices,
  // the close of the last such, the highest high and the lowest low.
  function reduceCandles(open, high, low, close, starts, blocks) {
    const groups = starts.length - 1;
    const o = new Float64Array(groups).fill(NaN);
    const h = new Float64Array(groups).fill(NaN);
    const l = new Float64Array(groups).fill(NaN);
    const c = new Float64Array(groups).fill(NaN);
    let min = Infinity;
    let max = -Infinity;
    let go, gc, hi, lo;
    const take = (bo, bh, bl, bc) => {
      if (bo !== bo || bh !== bh || bl !== bl || bc !== bc) return;
      if (go !== go) go = bo;
      gc = bc;
      if (bh > hi) hi = bh;
      if (bl < lo) lo = bl;
    };
    const bar = (i) => take(open[i], high[i], low[i], close[i]);
    const block = (k) => take(blocks.open[k], blocks.high[k], blocks.low[k], blocks.close[k]);
    for (let g = 0; g < groups; g++) {
      go = NaN;
      gc = NaN;
      hi = -Infinity;
      lo = Infinity;
      walk(starts[g], starts[g + 1], blocks, bar, block);
      if (go === go) {
        o[g] = go;
        c[g] = gc;
        h[g] = hi;
        l[g] = lo;
        if (lo < min) min = lo;
        if (hi > max) max = hi;
      }
    }
    return { starts, open: o, high: h, low: l, close: c, min, max };
  }

  // Volume's blocks: the volume of the bars whose close held, rose or fell.
  function volumeBlocks(volume, moves) {
    const n = blockCount(volume.length);
    const b = [new Float64Array(n), new Float64Array(n), new Float64Array(n)];
    for (let k = 0; k < n; k++) {
      for (let i = k * BLOCK; i < (k + 1) * BLOCK; i++) {
        const v = volume[i];
        if (v > 0 && v !== Infinity) b[moves[i]][k] += v;
      }
    }
    return b;
  }

  // Volume of the groups: the mean per bar of the volume of bars whose
  // close rose, fell or held, as the SVG chart's columns.
  function reduceVolume(volume, moves, starts, blocks) {
    const groups = starts.length - 1;
    const parts = [new Float64Array(groups), new Float64Array(groups), new Float64Array(groups)];
    let max = 0;
    const sums = [0, 0, 0];
    const bar = (i) => {
      const v = volume[i];
      if (v > 0 && v !== Infinity) sums[moves[i]] += v;
    };
    const block = (k) => {
      sums[0] += blocks[0][k];
      sums[1] += blocks[1][k];
      sums[2] += blocks[2][k];
    };
    for (let g = 0; g < groups; g++) {
      const s = starts[g];
      const e = starts[g + 1];
      sums[0] = sums[1] = sums[2] = 0;
      walk(s, e, blocks, bar, block);
      const n = e - s;
      for (let m = 0; m < 3; m++) parts[m][g] = sums[m] / n;
      max = Math.max(max, (sums[0] + sums[1] + sums[2]) / n);
    }
    return { starts, flat: parts[0], up: parts[1], down: parts[2], min: 0, max };
  }

  // Days since 1970-01-01 to [year, month (1-12), day].
  function civil(days) {
    const z = days + 719468;
    const era = Math.floor(z / 146097);
    const doe = z - era * 146097;
    const yoe = Math.floor((doe - Math.floor(doe / 1460) + Math.floor(doe / 36524) - Math.floor(doe / 146096)) / 365);
    const doy = doe - (365 * yoe + Math.floor(yoe / 4) - Math.floor(yoe / 100));
    const mp = Math.floor((5 * doy + 2) / 153);
    const d = doy - Math.floor((153 * mp + 2) / 5) + 1;
    const m = mp < 10 ? mp + 3 : mp - 9;
    return [era * 400 + yoe + (m <= 2 ? 1 : 0), m, d];
  }
  const pad2 = (n) => String(n).padStart(2, "0");
  const DAY = 86400000;
  function dateText(ms) {
    const [y, m, d] = civil(Math.floor(ms / DAY));
    return y + "-" + pad2(m) + "-" + pad2(d);
  }
  function clockText(ms, seconds) {
    const t = ms - Math.floor(ms / DAY) * DAY;
    const s = Math.floor(t / 1000);
    return pad2(Math.floor(s / 3600)) + ":" + pad2(Math.floor(s / 60) % 60) + (seconds ? ":" + pad2(s % 60) : "");
  }

  // Calendar units, finest last: [name, rough length in ms, step].
  const UNITS = [
    ["year", 365.25 * DAY, 100], ["year", 365.25 * DAY, 50], ["year", 365.25 * DAY, 10],
    ["year", 365.25 * DAY, 5], ["year", 365.25 * DAY, 2], ["year", 365.25 * DAY, 1],
    ["month", 30.44 * DAY, 6], ["month", 30.44 * DAY, 3], ["month", 30.44 * DAY, 1],
    ["week", 7 * DAY, 1], ["day", DAY, 1],
    ["ms", 12 * 3600e3, 12 * 3600e3], ["ms", 6 * 3600e3, 6 * 3600e3], ["ms", 3 * 3600e3, 3 * 3600e3],
    ["ms", 3600e3, 3600e3], ["ms", 30 * 60e3, 30 * 60e3], ["ms", 15 * 60e3, 15 * 60e3],
    ["ms", 5 * 60e3, 5 * 60e3], ["ms", 60e3, 60e3], ["ms", 30e3, 30e3], ["ms", 10e3, 10e3],
    ["ms", 1e3, 1e3],
  ];

  // The first bar at or after `time` in a..b of the sorted `times`.
  function firstAtOrAfter(times, a, b, time) {
    let lo = a;
    let hi = b + 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (times[mid] < time) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  // The ticks of one calendar unit over bars a..b: at the first bar of each
  // of its periods, each labelled with its period; a period whose first bar
  // is another's is left out (a night, a weekend). Found by binary search
  // per period, never by a scan of bars; null for a unit with more than
  // `most` periods in the span.
  function unitTicks(times, a, b, unit, most) {
    const [name, length, step] = unit;
    if ((times[b] - times[a]) / (name === "ms" ? length : length * step) > most) return null;
    const bars = [];
    const labels = [];
    const [y0, m0] = civil(Math.floor(times[a] / DAY));
    let lastBar = -1;
    let lastDay = null;
    for (let k = 0; k <= most + 2; k++) {
      let start;
      if (name === "year") {
        start = Date.UTC(Math.floor(y0 / step) * step + k * step, 0, 1);
      } else if (name === "month") {
        start = Date.UTC(y0, Math.floor((m0 - 1) / step) * step + k * step, 1);
      } else if (name === "week") {
        const day0 = Math.floor(times[a] / DAY);
        const monday = day0 - ((day0 + 3) % 7 + 7) % 7;
        start = (monday + 7 * k) * DAY;
      } else if (name === "day") {
        start = (Math.floor(times[a] / DAY) + k) * DAY;
      } else {
        start = (Math.floor(times[a] / step) + k) * step;
      }
      if (start > times[b]) break;
      const bar = firstAtOrAfter(times, a, b, start);
      if (bar > b || bar === lastBar) continue;
      lastBar = bar;
      const t = times[bar];
      let label;
      if (name === "year") label = String(civil(Math.floor(t / DAY))[0]);
      else if (name === "month") label = dateText(t).slice(0, 7);
      else if (name === "week" || name === "day") label = dateText(t);
      else {
        const day = Math.floor(t / DAY);
        label = day !== lastDay ? dateText(t) : clockText(t, step < 60e3);
        lastDay = day;
      }
      bars.push(bar);
      labels.push(label);
    }
    return { bars, labels };
  }

  // A label's width in pixels, near enough to keep labels apart.
  const labelWidth = (label) => 7 * label.length + 10;

  // The date axis's ticks for bars a..b: those of the finest calendar unit
  // that leaves at most one label per 80 pixels, counted in bars, not in
  // time, so that nights and weekends, which hold no bar, take no room.
  // Then no two labels overlap: where two would, the later goes, unless it
  // starts a day that the earlier, a time of day, does not.
  function dateTicks(times, a, b, width) {
    const fit = Math.max(2, Math.floor(width / 80));
    let chosen = { bars: [a], labels: [dateText(times[a])] };
    for (const unit of UNITS) {
      const t = unitTicks(times, a, b, unit, 50 * fit);
      if (t && t.bars.length <= fit && t.bars.length > 0) chosen = t;
    }
    const x = (bar) => ((bar - a + 0.5) / (b - a + 1)) * width;
    const bars = [];
    const labels = [];
    chosen.bars.forEach((bar, i) => {
      const label = chosen.labels[i];
      const last = bars.length - 1;
      const apart = (j) => x(bar) - x(bars[j]) >= (labelWidth(labels[j]) + labelWidth(label)) / 2;
      if (last < 0 || apart(last)) {
        bars.push(bar);
        labels.push(label);
      } else if (label.includes("-") && !labels[last].includes("-") && (last === 0 || apart(last - 1))) {
        bars[last] = bar;
        labels[last] = label;
      }
    });
    return { bars, labels };
  }

  // Without times: round bar numbers on 1-2-5 steps.
  function barTicks(a, b, width) {
    const fit = Math.max(2, Math.floor(width / 70));
    let step = 1;
    for (let p = 1; ; p *= 10) {
      const s = [1, 2, 5].map((f) => f * p).find((s) => (b - a) / s <= fit);
      if (s) {
        step = s;
        break;
      }
    }
    const bars = [];
    for (let bar = Math.ceil(a / step) * step; bar <= b; bar += step) bars.push(bar);
    return { bars, labels: bars.map(String) };
  }

  // A value axis's labels, with one suffix for the pane (k from 10,000, M,
  // B) and the step's decimals.
  function valueLabels(splits) {
    if (splits.length === 0) return [];
    const largest = Math.max(...splits.map(Math.abs));
    const [divisor, suffix] = largest >= 1e9 ? [1e9, "B"] : largest >= 1e6 ? [1e6, "M"] : largest >= 1e4 ? [1e3, "k"] : [1, ""];
    const step = splits.length > 1 ? Math.abs(splits[1] - splits[0]) / divisor : 1;
    // As many decimals as every split needs to be written as it is (a step
    // of 0.25 needs two, where its order of magnitude says one).
    let decimals = Math.min(8, Math.max(0, -Math.floor(Math.log10(step) + 1e-9)));
    const exact = (d) => splits.every((v) => Math.abs(Number((v / divisor).toFixed(d)) - v / divisor) <= step * 1e-6);
    while (decimals < 12 && !exact(decimals)) decimals++;
    return splits.map((v) => {
      const text = (v / divisor).toFixed(decimals).replace(/(\.\d*?)0+$/, "$1").replace(/\.$/, "");
      return Number(text) === 0 ? "0" : text + suffix;
    });
  }

  const exported = {
    decodeColumn, decodeMoves, textColumn, csvNumber, groupStarts, reduceLine, reduceCandles,
    reduceVolume, lineBlocks, candleBlocks, volumeBlocks, dateTicks, barTicks, valueLabels, civil,
  };
  if (typeof document === "undefined") {
    module.exports = exported;
    return;
  }

  // ---- The page ----
  const data = JSON.parse(document.getElementById("chart-data").textContent);
  const n = data.bars;
  const panesElement = document.getElementById("panes");
  const legend = document.getElementById("legend");
  if (n === 0) {
    panesElement.textContent = "no bars";
    window.chartPage = { ready: true, panes: 0 };
    return;
  }
  const col = (c) => decodeColumn(c, n);
  const open = col(data.open);
  const high = col(data.high);
  const low = col(data.low);
  const close = col(data.close);
  const volume = col(data.volume);
  const moves = decodeMoves(data.moves, n);
  const times = data.time ? col(data.time).values : null;
  const dateAt = data.dates ? textColumn(data.dates, n) : null;
  const xs = new Float64Array(n);
  for (let i = 0; i < n; i++) xs[i] = i;

  const COLOURS = { up: "#2ca02c", down: "#d62728", flat: "#999", price: "#333", source: "#555" };
  const PALETTE = ["#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e"];
  const view = { a: 0, b: n - 1 };
  let hoverBar = -1;

  // The panes of the SVG chart, in its order.
  const panes = [];
  panes.push({
    title: data.ohlc ? "Price (candles)" : "Price (close)",
    height: 320,
    kind: data.ohlc ? "candles" : "line",
    values: close,
    colour: COLOURS.price,
  });
  panes.push({ title: "Volume", height: 110, kind: "volume", values: volume });
  data.sources.forEach((s) => panes.push({ title: s.title, height: 170, kind: "line", values: col(s.values), colour: COLOURS.source }));
  data.plots.forEach((p, i) =>
    panes.push({ title: p.title, height: 170, kind: "line", values: col(p.values), colour: PALETTE[i % PALETTE.length] })
  );

  let ticks = { bars: [], labels: [] };

  // The right axis holds each pane's value at the last bar in view, in
  // full: as wide as the widest of them needs, the same in every pane (so
  // that the panes' bars stay one above the other), and never narrower than
  // it has been, so that the panes do not shift as the view moves.
  const measure = document.createElement("canvas").getContext("2d");
  function lastValueWidth() {
    measure.font = "bold 11px sans-serif";
    let widest = 0;
    for (const pane of panes) {
      const c = pane.kind === "volume" ? volume : pane.values;
      const v = c.values[view.b];
      if (typeof v === "number" && v === v) {
        widest = Math.max(widest, measure.measureText(csvNumber(v, c.kinds ? c.kinds[view.b] : 0)).width);
      }
    }
    return Math.ceil((widest + 12) / 10) * 10;
  }
  let rightAxis = Math.max(80, lastValueWidth());

  function reduce(pane, columns) {
    const starts = groupStarts(view.a, view.b, columns);
    if (pane.kind === "candles") {
      pane.blocks = pane.blocks || candleBlocks(open.values, high.values, low.values, close.values);
      pane.reduced = reduceCandles(open.values, high.values, low.values, close.values, starts, pane.blocks);
    } else if (pane.kind === "volume") {
      pane.blocks = pane.blocks || volumeBlocks(volume.values, moves);
      pane.reduced = reduceVolume(volume.values, moves, starts, pane.blocks);
    } else {
      pane.blocks = pane.blocks || lineBlocks(pane.values.values);
      pane.reduced = reduceLine(pane.values.values, starts, pane.blocks);
    }
    let { min, max } = pane.reduced;
    if (!(min <= max)) {
      min = 0;
      max = 1;
    }
    const padding = (max - min) * 0.05 + (max === min ? Math.abs(max) * 0.01 || 1 : 0);
    pane.range = pane.kind === "volume" ? [0, max > 0 ? max * 1.05 : 1] : [min - padding, max + padding];
  }

  function plotWidth(u) {
    return Math.max(1, Math.round(u.bbox.width / devicePixelRatio));
  }

  // Everything that follows the view: the groups of each pane, its value
  // range, the date ticks; then each pane redraws.
  function refresh() {
    if (lastValueWidth() > rightAxis) {
      rightAxis = lastValueWidth();
      for (const pane of panes) pane.u && pane.u.setSize({ width: Math.max(300, panesElement.clientWidth), height: pane.height });
    }
    const width = panes[0].u ? plotWidth(panes[0].u) : panesElement.clientWidth;
    ticks = times ? dateTicks(times, view.a, view.b, width) : barTicks(view.a, view.b, width);
    for (const pane of panes) reduce(pane, width);
    // As the SVG's: the volume of a column of several bars is their mean.
    const perGroup = (view.b - view.a + 1) / (panes[1].reduced.starts.length - 1);
    panes[1].heading.textContent =
      (perGroup >= 2
        ? `Volume per bar, the mean of each pixel column's ${Number.isInteger(perGroup) ? "" : "about "}${Math.round(perGroup).toLocaleString("en")} bars`
        : perGroup > 1
        ? "Volume per bar, the mean of each pixel column's one or two bars"
        : "Volume") + " (close up, down, unchanged)";
    for (const pane of panes) pane.u && pane.u.setScale("x", { min: view.a - 0.5, max: view.b + 0.5 });
    showLegend(hoverBar >= 0 ? hoverBar : view.b);
  }

  function setView(a, b) {
    a = Math.max(0, Math.min(n - 1, Math.round(a)));
    b = Math.max(a, Math.min(n - 1, Math.round(b)));
    view.a = a;
    view.b = b;
    refresh();
  }

  function draw(pane, u) {
    const r = pane.reduced;
    if (!r) return;
    const ctx = u.ctx;
    const X = (v) => u.valToPos(v, "x", true);
    const Y = (v) => u.valToPos(v, "y", true);
    const groups = r.starts.length - 1;
    const barPx = (X(1) - X(0));
    ctx.save();
    ctx.beginPath();
    ctx.rect(u.bbox.left, u.bbox.top, u.bbox.width, u.bbox.height);
    ctx.clip();
    const centre = (g) => X((r.starts[g] + r.starts[g + 1] - 1) / 2);
    const groupPx = (g) => (r.starts[g + 1] - r.starts[g]) * barPx;
    if (pane.kind === "candles") {
      for (const [kind, up] of [["up", true], ["down", false]]) {
        ctx.fillStyle = ctx.strokeStyle = COLOURS[kind];
        ctx.lineWidth = Math.max(1, devicePixelRatio);
        ctx.beginPath();
        for (let g = 0; g < groups; g++) {
          if (r.open[g] !== r.open[g] || (r.close[g] >= r.open[g]) !== up) continue;
          const x = Math.round(centre(g));
          ctx.moveTo(x + 0.5, Y(r.high[g]));
          ctx.lineTo(x + 0.5, Y(r.low[g]));
        }
        ctx.stroke();
        for (let g = 0; g < groups; g++) {
          if (r.open[g] !== r.open[g] || (r.close[g] >= r.open[g]) !== up) continue;
          const w = Math.max(1, Math.floor(groupPx(g) * 0.7));
          const top = Y(Math.max(r.open[g], r.close[g]));
          const bottom = Y(Math.min(r.open[g], r.close[g]));
          ctx.fillRect(Math.round(centre(g) - w / 2) + 0.5 - (w === 1 ? 0 : 0.5), top, w, Math.max(1, bottom - top));
        }
      }
    } else if (pane.kind === "volume") {
      const base = Y(0);
      for (const kind of ["up", "down", "flat"]) {
        ctx.fillStyle = COLOURS[kind];
        for (let g = 0; g < groups; g++) {
          const below = kind === "up" ? 0 : kind === "down" ? r.up[g] : r.up[g] + r.down[g];
          const part = r[kind][g];
          if (!(part > 0)) continue;
          const w = Math.max(1, groupPx(g) * (r.starts[g + 1] - r.starts[g] > 1 ? 1 : 0.7));
          const y0 = below > 0 ? Y(below) : base;
          const y1 = Y(below + part);
          ctx.fillRect(centre(g) - w / 2, y1, w, Math.max(1, y0 - y1));
        }
      }
    } else {
      ctx.strokeStyle = ctx.fillStyle = pane.colour;
      ctx.lineWidth = 1.5 * devicePixelRatio;
      ctx.lineJoin = "round";
      ctx.beginPath();
      const dots = new Path2D();
      let pen = false;
      for (let g = 0; g < groups; g++) {
        if (r.first[g] !== r.first[g]) {
          pen = false;
          continue;
        }
        const x = centre(g);
        const joined = pen && r.opens[g];
        if (joined) ctx.lineTo(x, Y(r.first[g]));
        else ctx.moveTo(x, Y(r.first[g]));
        ctx.lineTo(x, Y(r.low[g]));
        ctx.lineTo(x, Y(r.high[g]));
        ctx.lineTo(x, Y(r.last[g]));
        pen = r.closes[g] === 1;
        // A value alone between gaps is a dot, which a path would not show.
        const alone = !joined && !(pen && g + 1 < groups && r.opens[g + 1] && r.first[g + 1] === r.first[g + 1]);
        if (alone && r.low[g] === r.high[g]) {
          dots.moveTo(x + 2 * devicePixelRatio, Y(r.first[g]));
          dots.arc(x, Y(r.first[g]), 2 * devicePixelRatio, 0, 2 * Math.PI);
        }
      }
      ctx.stroke();
      ctx.fill(dots);
    }
    ctx.restore();
    // The value at the last bar in view, at the right edge; none when it
    // is not a number.
    const lastValue = pane.kind === "volume" ? volume.values[view.b] : pane.values.values[view.b];
    const lastKind = pane.kind === "volume" ? volume.kinds : pane.values.kinds;
    if (lastValue === lastValue) {
      const text = csvNumber(lastValue, lastKind ? lastKind[view.b] : 0);
      const y = Math.min(u.bbox.top + u.bbox.height - 8, Math.max(u.bbox.top + 8, Y(lastValue)));
      // Within save and restore: uPlot keeps the font and colour it set for
      // its axes and does not set them again.
      ctx.save();
      ctx.font = `bold ${11 * devicePixelRatio}px sans-serif`;
      ctx.textBaseline = "middle";
      ctx.fillStyle = pane.kind === "line" ? pane.colour : COLOURS.price;
      ctx.fillText(text, u.bbox.left + u.bbox.width + 4 * devicePixelRatio, y);
      ctx.restore();
    }
    pane.drawn = (pane.drawn || 0) + 1;
  }

  // The legend of bar k: its time as written, its prices and volume, and
  // each plotted value, as the --out CSV has them ("—" where it is empty).
  function showLegend(k) {
    const items = [["bar", String(k)]];
    if (dateAt) items.push([data.dateHeader, dateAt(k)]);
    const value = (c, i) => {
      const text = csvNumber(c.values[i], c.kinds ? c.kinds[i] : 0);
      return text === "" ? "—" : text;
    };
    if (data.ohlc) {
      items.push(["open", value(open, k)], ["high", value(high, k)], ["low", value(low, k)]);
    }
    items.push(["close", value(close, k)], ["volume", value(volume, k)]);
    panes.slice(2).forEach((pane) => items.push([pane.title, value(pane.values, k)]));
    legend.replaceChildren(
      ...items.map(([name, text], i) => {
        const item = document.createElement("span");
        item.className = "item";
        item.dataset.index = String(i);
        const label = document.createElement("span");
        label.className = "name";
        label.textContent = name;
        const shown = document.createElement("span");
        shown.className = "value";
        shown.textContent = text;
        item.append(label, " ", shown);
        return item;
      })
    );
  }

  const xAxisValues = (u, splits) => splits.map((s) => {
    const at = ticks.bars.indexOf(s);
    return at < 0 ? "" : ticks.labels[at];
  });

  panes.forEach((pane, index) => {
    const box = document.createElement("section");
    box.className = "pane";
    const heading = document.createElement("h2");
    heading.textContent = pane.title;
    pane.heading = heading;
    box.append(heading);
    // The horizontal line of the crosshair in the pane under the pointer
    // alone; the vertical one crosses them all.
    box.addEventListener("mouseenter", () => box.classList.add("pointed"));
    box.addEventListener("mouseleave", () => box.classList.remove("pointed"));
    panesElement.append(box);
    const lastPane = index === panes.length - 1;
    pane.u = new uPlot(
      {
        width: Math.max(300, panesElement.clientWidth),
        height: pane.height,
        legend: { show: false },
        scales: {
          x: { time: false, auto: false, range: () => [view.a - 0.5, view.b + 0.5] },
          y: { auto: true, range: () => pane.range || [0, 1] },
        },
        axes: [
          {
            splits: () => ticks.bars,
            values: lastPane ? xAxisValues : () => ticks.bars.map(() => ""),
            size: lastPane ? 30 : 4,
            grid: { stroke: "#e4e4e4", width: 1 },
            ticks: { show: lastPane },
          },
          { size: 84, values: (u, splits) => valueLabels(splits), grid: { stroke: "#e4e4e4", width: 1 } },
          { side: 1, size: () => rightAxis, scale: "y", values: () => [], grid: { show: false }, ticks: { show: false } },
        ],
        series: [{}, { paths: () => null, points: { show: false }, stroke: pane.colour || "#333" }],
        cursor: {
          sync: { key: "bars", scales: ["x", null] },
          drag: { x: true, y: false, setScale: false },
          points: { show: false },
          bind: { dblclick: () => () => null },
        },
        hooks: {
          draw: [(u) => draw(pane, u)],
          setCursor: [
            (u) => {
              if (u.cursor.left == null || u.cursor.left < 0) {
                if (hoverBar >= 0 && u === panes[0].u) {
                  hoverBar = -1;
                  showLegend(view.b);
                }
                return;
              }
              const bar = Math.round(u.posToVal(u.cursor.left, "x"));
              const k = Math.max(view.a, Math.min(view.b, bar));
              if (k !== hoverBar) {
                hoverBar = k;
                showLegend(k);
              }
            },
          ],
          setSelect: [
            (u) => {
              if (u.select.width < 3) return;
              const left = u.posToVal(u.select.left, "x");
              const right = u.posToVal(u.select.left + u.select.width, "x");
              u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
              // The bars whose middles the drag covered; the nearest one when
              // it covered none.
              let a = Math.ceil(left);
              let b = Math.floor(right);
              if (a > b) a = b = Math.round((left + right) / 2);
              setView(a, b);
            },
          ],
        },
      },
      [xs, close.values],
      box
    );
  });

  panesElement.addEventListener("dblclick", () => setView(0, n - 1));
  window.addEventListener("resize", () => {
    for (const pane of panes) pane.u.setSize({ width: Math.max(300, panesElement.clientWidth), height: pane.height });
    refresh();
  });
  // Keys: arrows move the crosshair a bar (with Shift they pan), + and -
  // zoom about it, Escape, 0 and Home show every bar.
  document.addEventListener("keydown", (event) => {
    const span = view.b - view.a + 1;
    const at = hoverBar >= 0 ? hoverBar : Math.round((view.a + view.b) / 2);
    const u = panes[0].u;
    const moveCursor = (k) => {
      k = Math.max(view.a, Math.min(view.b, k));
      u.setCursor({ left: u.valToPos(k, "x"), top: u.bbox.height / devicePixelRatio / 2 });
    };
    if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
      const direction = event.key === "ArrowLeft" ? -1 : 1;
      if (event.shiftKey) {
        const shift = direction * Math.max(1, Math.round(span / 10));
        const a = Math.max(0, Math.min(n - span, view.a + shift));
        setView(a, a + span - 1);
      } else {
        moveCursor(at + direction);
      }
    } else if (event.key === "+" || event.key === "=") {
      // Half the bars about the crosshair's, down to one: never wider.
      const half = Math.floor(span / 4);
      if (span > 1) setView(at - half, at - half + Math.max(1, Math.ceil(span / 2)) - 1);
    } else if (event.key === "-" || event.key === "_") {
      setView(at - span, at + span);
    } else if (event.key === "Escape" || event.key === "0" || event.key === "Home") {
      setView(0, n - 1);
    } else {
      return;
    }
    event.preventDefault();
  });

  refresh();
  // For the tests and the benchmark: where bar k is, what is in view, and
  // how often each pane drew.
  window.chartPage = {
    ready: true,
    panes: panes.length,
    bars: n,
    view: () => ({ a: view.a, b: view.b }),
    setView,
    barX: (k) => {
      const u = panes[0].u;
      const rect = u.over.getBoundingClientRect();
      return rect.left + u.valToPos(k, "x");
    },
    barAt: (clientX) => {
      const u = panes[0].u;
      return u.posToVal(clientX - u.over.getBoundingClientRect().left, "x");
    },
    paneBox: (i) => panes[i].u.over.getBoundingClientRect().toJSON(),
    drawn: () => panes.map((p) => p.drawn || 0),
    range: (i) => panes[i].range,
    groups: () => panes.map((p) => (p.reduced ? p.reduced.starts.length - 1 : 0)),
  };
})();
