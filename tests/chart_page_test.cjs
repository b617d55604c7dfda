// The HTML chart's script without a browser (node --test): what it decodes,
// how it reduces the bars in view to pixel columns, the number texts of its
// legend and its date ticks. The page's own code, loaded as node loads it.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const page = require("../tools/host-simulation/chart-page/ChartPage.js");

// A seeded walk, so that every run sees the same bars.
function walk(n, seed) {
  let state = seed;
  const values = new Float64Array(n);
  let v = 100;
  for (let i = 0; i < n; i++) {
    state = (state * 1103515245 + 12345) % 2147483648;
    v += (state / 2147483648 - 0.5) * 2;
    values[i] = v;
  }
  return values;
}

test("each group holds the bars of its pixel column, every bar in exactly one", () => {
  for (const [a, b, columns] of [[0, 9, 100], [0, 1999999, 1000], [17, 1016, 333], [5, 5, 10]]) {
    const starts = page.groupStarts(a, b, columns);
    assert.equal(starts[0], a);
    assert.equal(starts[starts.length - 1], b + 1);
    assert.equal(starts.length - 1, Math.min(columns, b - a + 1));
    for (let g = 0; g + 1 < starts.length; g++) assert.ok(starts[g + 1] > starts[g]);
  }
});

test("a line's groups keep every bar's extreme: no spike disappears", () => {
  const values = walk(100000, 7);
  for (const [at, spike] of [[0, 1e6], [51234, -1e6], [99999, 5e5], [40000, NaN], [64 * 700, 2e6], [64 * 700 - 1, -2e6]]) {
    const v = values.slice();
    v[at] = spike;
    const starts = page.groupStarts(0, v.length - 1, 800);
    const r = page.reduceLine(v, starts, page.lineBlocks(v));
    assert.deepEqual(page.reduceLine(v, starts, null), r, "the same with and without blocks");
    for (let g = 0; g < starts.length - 1; g++) {
      const bars = Array.from(v.subarray(starts[g], starts[g + 1])).filter((x) => x === x);
      assert.equal(r.low[g], Math.min(...bars));
      assert.equal(r.high[g], Math.max(...bars));
      assert.equal(r.first[g], bars[0]);
      assert.equal(r.last[g], bars[bars.length - 1]);
    }
    const finite = Array.from(v).filter((x) => x === x);
    assert.equal(r.min, Math.min(...finite));
    assert.equal(r.max, Math.max(...finite));
    if (spike !== spike) {
      const g = starts.findIndex((s, i) => s <= at && at < starts[i + 1]);
      assert.equal(at === starts[g] ? r.opens[g] : at === starts[g + 1] - 1 ? r.closes[g] : 0, 0);
    }
  }
});

test("aggregated candles open with the first bar, close with the last, span them all", () => {
  const close = walk(5000, 3);
  const open = close.map((c, i) => (i ? close[i - 1] : c));
  const high = close.map((c, i) => Math.max(c, open[i]) + (i % 7));
  const low = close.map((c, i) => Math.min(c, open[i]) - (i % 5));
  close[10] = NaN; // a bar without all four prices is left out of its group
  for (let i = 128; i < 200; i++) close[i] = NaN; // a whole block without a candle
  for (const columns of [5000, 700, 3]) {
    const starts = page.groupStarts(0, 4999, columns);
    const r = page.reduceCandles(open, high, low, close, starts, page.candleBlocks(open, high, low, close));
    assert.deepEqual(page.reduceCandles(open, high, low, close, starts, null), r, "the same with and without blocks");
    for (let g = 0; g < starts.length - 1; g++) {
      const bars = [];
      for (let i = starts[g]; i < starts[g + 1]; i++) if (close[i] === close[i]) bars.push(i);
      if (bars.length === 0) {
        assert.ok(Number.isNaN(r.open[g]));
        continue;
      }
      assert.equal(r.open[g], open[bars[0]]);
      assert.equal(r.close[g], close[bars[bars.length - 1]]);
      assert.equal(r.high[g], Math.max(...bars.map((i) => high[i])));
      assert.equal(r.low[g], Math.min(...bars.map((i) => low[i])));
    }
  }
});

test("volume groups are each move's mean volume per bar", () => {
  const volume = Float64Array.from({ length: 100000 }, (_, i) => (i * 37) % 1000);
  volume[3] = NaN;
  const moves = Uint8Array.from({ length: 100000 }, (_, i) => (i * 7) % 3);
  const starts = page.groupStarts(0, 99999, 70);
  const r = page.reduceVolume(volume, moves, starts, page.volumeBlocks(volume, moves));
  assert.deepEqual(page.reduceVolume(volume, moves, starts, null), r, "the same with and without blocks");
  for (let g = 0; g < starts.length - 1; g++) {
    const sums = [0, 0, 0];
    for (let i = starts[g]; i < starts[g + 1]; i++) if (volume[i] > 0) sums[moves[i]] += volume[i];
    const n = starts[g + 1] - starts[g];
    assert.deepEqual([r.flat[g], r.up[g], r.down[g]], sums.map((s) => s / n));
  }
});

test("numbers read as std::to_chars writes them in the --out CSV", () => {
  for (const [value, text] of [
    [1e21, "1e+21"], [1e20, "1e+20"], [1e-7, "1e-07"], [0.0001, "1e-04"], [1e15, "1e+15"], [123e10, "1.23e+12"], [1000, "1000"],
    [-0, "-0"], [0, "0"], [5e-324, "5e-324"], [123456.789, "123456.789"], [1 / 3, "0.3333333333333333"],
    [-8002255, "-8002255"], [1.5e300, "1.5e+300"], [2 ** 53, "9007199254740992"], [1e-5, "1e-05"],
    [0.001, "0.001"], [12e-5, "0.00012"], [1.7976931348623157e308, "1.7976931348623157e+308"],
  ]) {
    assert.equal(page.csvNumber(value, 0), text, String(value));
  }
  assert.deepEqual([1, 2, 3, 4, 5].map((k) => page.csvNumber(NaN, k)), ["nan", "-nan", "inf", "-inf", ""]);
});

test("columns decode from fixed point and float64, with their values that are not numbers", () => {
  const b64 = (bytes) => Buffer.from(bytes).toString("base64");
  // Fixed point at scale 2: 1.5, 1.25 (NaN held), -0.5 as zigzag deltas of
  // 150, 125, 125, -50; bar 2 is NaN (kind 1).
  const zig = (d) => (d < 0 ? -2 * d - 1 : 2 * d);
  const varint = (v) => { const out = []; while (v >= 128) { out.push((v % 128) | 128); v = Math.floor(v / 128); } out.push(v); return out; };
  const fixed = [150, -25, 0, -175].flatMap((d) => varint(zig(d)));
  const c = page.decodeColumn({ fixed: true, scale: 2, data: b64(fixed), nonFinite: b64([2, 1]) }, 4);
  assert.deepEqual(Array.from(c.values), [1.5, 1.25, NaN, -0.5]);
  assert.deepEqual(Array.from(c.kinds), [0, 0, 1, 0]);
  const f = new Float64Array([1 / 3, 0, 1e300]);
  const d = page.decodeColumn({ fixed: false, scale: 0, data: b64(new Uint8Array(f.buffer)), nonFinite: b64([1, 5]) }, 3);
  assert.deepEqual(Array.from(d.values), [1 / 3, NaN, 1e300]);
  assert.deepEqual(Array.from(d.kinds), [0, 5, 0]);
  const big = page.decodeColumn({ fixed: true, scale: 0, data: b64(varint(zig(2 ** 51))), nonFinite: "" }, 1);
  assert.equal(big.values[0], 2 ** 51);
  assert.equal(big.kinds, null);
});

test("date ticks fall on calendar boundaries and fit the width", () => {
  const day = 86400000;
  // Weekdays of five years from 2020-01-01, and a week of 5-minute bars.
  const daily = [];
  for (let t = Date.UTC(2020, 0, 1); daily.length < 1300; t += day) if ([1, 2, 3, 4, 5].includes(new Date(t).getUTCDay())) daily.push(t);
  const intraday = [];
  for (let d = 0; d < 5; d++) for (let m = 0; m < 78; m++) intraday.push(Date.UTC(2024, 2, 4 + d, 9, 30 + 5 * m));
  for (const [times, width, check] of [
    [daily, 1000, (bar, label) => label === String(new Date(daily[bar]).getUTCFullYear()) || label.length === 7],
    [daily.slice(0, 260), 1000, (bar, label) => label === new Date(daily[bar]).toISOString().slice(0, 7)],
    [intraday, 1000, (bar, label) => /^\d{4}-\d\d-\d\d$|^\d\d:\d\d$/.test(label)],
  ]) {
    const t = page.dateTicks(Float64Array.from(times), 0, times.length - 1, width);
    assert.ok(t.bars.length >= 2 && t.bars.length <= width / 80, `${t.bars.length} ticks`);
    t.bars.forEach((bar, i) => {
      assert.ok(check(bar, t.labels[i]), `${t.labels[i]} at bar ${bar}`);
      if (i > 0) assert.ok(bar > t.bars[i - 1]);
    });
  }
});

test("a session's minute bars get labels a trader can read: none overlap, times within each day", () => {
  // Three sessions of 09:30 to 15:59: nights hold no bar and take no room.
  const times = [];
  for (let d = 0; d < 3; d++) for (let m = 0; m < 390; m++) times.push(Date.UTC(2024, 5, 3 + d, 9, 30 + m));
  const t64 = Float64Array.from(times);
  for (const [a, b, width] of [[370, 800, 1000], [380, 400, 1000], [0, 1169, 400], [0, 1169, 1200], [390, 779, 1000]]) {
    const t = page.dateTicks(t64, a, b, width);
    const x = (bar) => ((bar - a + 0.5) / (b - a + 1)) * width;
    const at = `bars ${a}..${b} at ${width} px: ${t.labels.join(" ")}`;
    assert.ok(t.bars.length >= 1, at);
    for (let i = 1; i < t.bars.length; i++) {
      // Centred labels of 7 px a character (the axis's 11 px font is narrower) and 10 px apart.
      const half = (label) => (7 * label.length + 10) / 2;
      assert.ok(x(t.bars[i]) - x(t.bars[i - 1]) >= half(t.labels[i - 1]) + half(t.labels[i]),
        `${at}: ${t.labels[i - 1]} and ${t.labels[i]} overlap`);
    }
    // A view of one session or a part of one that holds an hour's bars shows times of day.
    if (b - a >= 60 && width >= 1000) assert.ok(t.labels.some((l) => /^\d\d:\d\d$/.test(l)), `${at}: no time of day`);
    t.bars.forEach((bar, i) => {
      if (/^\d\d:\d\d$/.test(t.labels[i])) assert.equal(t.labels[i], new Date(times[bar]).toISOString().slice(11, 16), at);
    });
  }
});

test("value labels write every tick as it is: a step of 0.25 or 2.5M takes the decimals it needs", () => {
  for (const [splits, labels] of [
    [[86, 86.25, 86.5, 86.75, 87], ["86", "86.25", "86.5", "86.75", "87"]],
    [[-6e6, -6.25e6, -6.5e6], ["-6M", "-6.25M", "-6.5M"]],
    [[0, -2.5e6, -5e6, -7.5e6], ["0", "-2.5M", "-5M", "-7.5M"]],
    [[0.0000025, 0.00000275, 0.000003], ["0.0000025", "0.00000275", "0.000003"]],
    [[0, 20, 40], ["0", "20", "40"]],
  ]) {
    assert.deepEqual(page.valueLabels(splits), labels);
  }
});
