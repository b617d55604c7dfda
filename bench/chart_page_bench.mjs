// What the HTML chart costs at 2,000,000 bars, in headless chromium: the
// page's size, chart-host's time to write it, the time until every pane has
// drawn, and the time of a redraw after a zoom (from the key to the drawn
// frame), each redraw's median of five. Prints the figures; it judges none
// (docs/performance.md holds them).
//   node bench/chart_page_bench.mjs [CHART-HOST] [BARS]
// Everything it writes is in a temporary folder it removes.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { findChromium, writeBars } from "../tests/browser/bar_files.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const chartHost = process.argv[2] || path.join(root, "build/default/bin/chart-host");
const count = Number(process.argv[3] || 2000000);
const { chromium } = createRequire(import.meta.url)("playwright-core");
const executable = findChromium();
if (!executable) {
  console.error("chart_page_bench: no chromium (OBV_CHROMIUM, or chromium on PATH)");
  process.exit(1);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "chart-page-bench-"));
const seconds = (start) => (performance.now() - start) / 1000;
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  const bars = path.join(work, "bars.csv");
  writeBars(bars, count, { minutes: true });
  const page = path.join(work, "chart.html");
  let start = performance.now();
  execFileSync(chartHost, ["--bars", bars, "--out", path.join(work, "out.csv")], { stdio: "ignore" });
  const withoutChart = seconds(start);
  start = performance.now();
  execFileSync(chartHost, ["--bars", bars, "--out", path.join(work, "out.csv"), "--chart", page], { stdio: "ignore" });
  const withChart = seconds(start);
  console.log(`bars: ${count.toLocaleString("en")}`);
  console.log(`page: ${(fs.statSync(page).size / 1e6).toFixed(1)} MB (${(fs.statSync(page).size / count).toFixed(1)} bytes a bar)`);
  console.log(`chart-host: ${withChart.toFixed(2)} s with the page, ${withoutChart.toFixed(2)} s without`);

  const browser = await chromium.launch({
    executablePath: executable,
    args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
  });
  const tab = await browser.newPage({ viewport: { width: 1200, height: 900 } });
  const opens = [];
  for (let run = 0; run < 3; run++) {
    start = performance.now();
    await tab.goto("file://" + page);
    await tab.waitForFunction(() => window.chartPage && window.chartPage.ready, null, { timeout: 60000 });
    await tab.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    opens.push(seconds(start));
  }
  console.log(`open, until every pane has drawn: ${opens.map((s) => s.toFixed(2)).join(", ")} s (median ${median(opens).toFixed(2)})`);

  // A redraw: the key's handler reduces and rescales every pane, uPlot
  // draws in its microtask, and the frame after is the drawn one.
  const redraw = (key, before) =>
    tab.evaluate(
      async ([key, before]) => {
        if (before) chartPage.setView(before[0], before[1]);
        await new Promise((done) => requestAnimationFrame(done));
        const t0 = performance.now();
        document.dispatchEvent(new KeyboardEvent("keydown", { key }));
        await new Promise((done) => requestAnimationFrame(done));
        return performance.now() - t0;
      },
      [key, before]
    );
  const all = [0, count - 1];
  const month = [Math.floor(count / 2), Math.floor(count / 2) + 21 * 390];
  for (const [what, key, before] of [
    ["zoom in from every bar (+)", "+", all],
    ["zoom out to every bar (Escape)", "Escape", month],
    ["zoom in within a month of minute bars (+)", "+", month],
    ["pan by a tenth at every bar (Shift+arrow)", "ArrowRight", null],
  ]) {
    const times = [];
    for (let run = 0; run < 5; run++) {
      if (key === "ArrowRight") {
        await tab.evaluate(([a, b]) => chartPage.setView(a, b), [0, Math.floor(count * 0.8)]);
        times.push(await tab.evaluate(async () => {
          await new Promise((done) => requestAnimationFrame(done));
          const t0 = performance.now();
          document.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", shiftKey: true }));
          await new Promise((done) => requestAnimationFrame(done));
          return performance.now() - t0;
        }));
      } else {
        times.push(await redraw(key, before));
      }
    }
    console.log(`${what}: ${median(times).toFixed(1)} ms (${times.map((t) => t.toFixed(0)).join(", ")})`);
  }
  const memory = await tab.evaluate(() => (performance.memory ? performance.memory.usedJSHeapSize : 0));
  console.log(`script heap after the runs: ${(memory / 1e6).toFixed(0)} MB`);
  await browser.close();
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
