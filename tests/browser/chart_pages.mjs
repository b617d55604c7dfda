// The HTML charts that chart-host writes, opened from disk in headless
// chromium through playwright-core: one browser, one tab reused for every
// page, the 2,000,000-bar page made once. Every page must load without a
// console error or a request beyond its own file, draw every pane, and show
// in its legend, for the bar under the pointer, that bar's values as the
// --out CSV has them; drags, double-clicks and keys zoom.
//   node tests/browser/chart_pages.mjs CHART-HOST PLUGIN-DIR MODULE-SUFFIX DATA-DIR
// Chromium: $OBV_CHROMIUM, else chromium on PATH. Without it (or without
// playwright-core) the test exits 77, skipped, unless CI is set.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { findChromium, parseCsv, writeBars } from "./bar_files.mjs";

const [chartHost, pluginDir, suffix, dataDir] = process.argv.slice(2);
const require = createRequire(import.meta.url);

function unavailable(why) {
  if (process.env.CI) {
    console.error(`chart_pages: ${why}, which CI must have (scripts/install-deps.sh browser)`);
    process.exit(1);
  }
  console.error(`chart_pages: skipped: ${why} (scripts/install-deps.sh browser installs it)`);
  process.exit(77);
}
let chromium;
try {
  ({ chromium } = require("playwright-core"));
} catch {
  unavailable("playwright-core is not installed in node_modules/ (npm ci)");
}
const executable = findChromium();
if (!executable) unavailable("no chromium on PATH and OBV_CHROMIUM is not set");

const work = fs.mkdtempSync(path.join(os.tmpdir(), "chart-pages-"));
const plugin = (name) => path.join(pluginDir, name + suffix);

// Runs chart-host; returns the --out CSV's rows (header first).
function chart(name, bars, { data = null, pluginName = "named_plots", readRows = true } = {}) {
  const out = path.join(work, name + ".out.csv");
  const page = path.join(work, name + ".html");
  const args = ["--plugin", plugin(pluginName), "--bars", bars, "--out", out, "--chart", page];
  if (data) args.push("--data", "1=" + data);
  execFileSync(chartHost, args, { stdio: ["ignore", "ignore", "pipe"] });
  return { page, rows: readRows ? parseCsv(fs.readFileSync(out, "utf8")) : null, out };
}

const failures = [];
const costs = [];
async function check(name, body) {
  const start = performance.now();
  try {
    await body();
    console.log(`ok: ${name}`);
  } catch (error) {
    failures.push(name);
    console.log(`FAILED: ${name}\n${error.stack}`);
  }
  costs.push([name, (performance.now() - start) / 1000]);
}
function expect(condition, what) {
  if (!condition) throw new Error(what);
}
function expectEqual(actual, expected, what) {
  if (JSON.stringify(actual) !== JSON.stringify(expected)) {
    throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
  }
}

const launchStart = performance.now();
const browser = await chromium.launch({
  executablePath: executable,
  // Chromium's sandbox refuses to run as root, and only there is it left out.
  args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
});
const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
let events = [];
page.on("console", (m) => m.type() === "error" && events.push("console error: " + m.text()));
page.on("pageerror", (e) => events.push("page error: " + e.message));
page.on("request", (r) => events.push("request: " + r.url()));
page.on("dialog", (d) => {
  events.push("dialog: " + d.message());
  d.dismiss();
});
console.log(`chart_pages: chromium launched in ${((performance.now() - launchStart) / 1000).toFixed(1)} s`);

// Opens a page: no error, no request but its own file, every pane drawn
// with ink in it. Returns the seconds until it was ready.
async function open(file) {
  events = [];
  const start = performance.now();
  await page.goto("file://" + file);
  await page.waitForFunction(() => window.chartPage && window.chartPage.ready, null, { timeout: 60000 });
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  const seconds = (performance.now() - start) / 1000;
  const own = "request: " + new URL("file://" + file).href;
  const unexpected = events.filter((e) => e !== own);
  expectEqual(unexpected, [], "console errors, requests or dialogs");
  const ink = await page.evaluate(() =>
    Array.from(document.querySelectorAll(".pane canvas")).map((canvas) => {
      const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      let coloured = 0;
      for (let i = 0; i < pixels.length; i += 4) {
        const [r, g, b, a] = [pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]];
        if (a > 0 && (Math.max(r, g, b) - Math.min(r, g, b) > 60 || Math.max(r, g, b) < 120)) coloured++;
      }
      return coloured;
    })
  );
  const panes = await page.evaluate(() => chartPage.panes);
  expectEqual(ink.length, panes, "a canvas per pane");
  ink.forEach((count, i) => expect(count > 200, `pane ${i} drew ${count} pixels of ink`));
  return seconds;
}

async function legend() {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("#legend .item")).map((item) => [
      item.querySelector(".name").textContent,
      item.querySelector(".value").textContent,
    ])
  );
}

async function hover(k, paneIndex = 0) {
  const x = await page.evaluate((k) => chartPage.barX(k), k);
  const box = await page.evaluate((i) => chartPage.paneBox(i), paneIndex);
  await page.mouse.move(x, box.y + box.height / 2);
}

// The legend of bar k against the --out CSV (its bar, date and plots, as
// text, an empty field as "—") and the bars file (its prices, as numbers).
async function expectLegend(k, rows, barRows, { ohlc = true, sources = 0 } = {}) {
  await hover(k);
  const shown = await legend();
  const header = rows[0];
  const row = rows[k + 1];
  const byName = new Map(shown);
  expectEqual(byName.get("bar"), String(k), "bar number");
  expectEqual(byName.get(header[1]), row[1], `bar ${k}'s time`);
  for (let p = 2; p < header.length; p++) {
    expectEqual(shown[shown.length - (header.length - p)], [header[p], row[p] === "" ? "—" : row[p]], `bar ${k}'s ${header[p]}`);
  }
  if (barRows) {
    const bar = barRows.find((r) => r.slice(0, barRows.dateColumns).join(" ") === row[1]);
    const names = ohlc ? ["open", "high", "low", "close", "volume"] : ["close", "volume"];
    for (const name of names) {
      const column = barRows.header.findIndex((h) => h.toLowerCase() === name);
      expectEqual(Number(byName.get(name)), Number(bar[column]), `bar ${k}'s ${name}`);
    }
  }
  expectEqual(shown.length, 2 + (ohlc ? 5 : 2) + sources + header.length - 2, "legend items");
}

function readBars(file, dateColumns = 1) {
  const rows = parseCsv(fs.readFileSync(file, "utf8"));
  const out = rows.slice(1);
  out.header = rows[0];
  out.dateColumns = dateColumns;
  return out;
}

// Drags across the price pane from bar a's middle to bar b's, a third of
// a bar beyond each; returns the bars whose middles the drag covered, as
// the mouse's whole pixels place them (all of a..b when each bar has pixels
// of its own).
async function dragZoom(a, b) {
  const box = await page.evaluate(() => chartPage.paneBox(0));
  const xa = await page.evaluate((k) => chartPage.barX(k), a);
  const xb = await page.evaluate((k) => chartPage.barX(k), b);
  const third = Math.abs(xb - xa) / Math.max(1, b - a) / 3;
  const [from, to] = [Math.round(xa - third), Math.round(xb + third)];
  const [left, right] = await page.evaluate(([f, t]) => [chartPage.barAt(f), chartPage.barAt(t)], [from, to]);
  await page.mouse.move(from, box.y + 40);
  await page.mouse.down();
  await page.mouse.move((from + to) / 2, box.y + 60, { steps: 4 });
  await page.mouse.move(to, box.y + 80, { steps: 4 });
  await page.mouse.up();
  return { a: Math.ceil(left), b: Math.floor(right) };
}

try {
  const sample = path.join(dataDir, "sample.csv");
  const index = path.join(dataDir, "sample-index.csv");
  const sampleBars = readBars(sample);

  await check("sample with its index: panes, legend, zoom by drag, double-click and keys", async () => {
    const { page: file, rows } = chart("sample", sample, { data: index, pluginName: "OBV" });
    await open(file);
    for (const k of [0, 1, 57, 150, 298, 299]) await expectLegend(k, rows, sampleBars, { sources: 1 });
    expectEqual(await dragZoom(40, 90), { a: 40, b: 90 }, "the bars under the drag");
    expectEqual(await page.evaluate(() => chartPage.view()), { a: 40, b: 90 }, "the dragged bars");
    // The price axis fits the bars in view.
    const range = await page.evaluate(() => chartPage.range(0));
    const view = sampleBars.slice(40, 91);
    const lows = Math.min(...view.map((r) => Number(r[3])));
    const highs = Math.max(...view.map((r) => Number(r[2])));
    expect(range[0] <= lows && range[1] >= highs && range[1] - range[0] < (highs - lows) * 1.3,
      `price range ${range} for bars of ${lows} to ${highs}`);
    await expectLegend(60, rows, sampleBars, { sources: 1 });
    await page.keyboard.press("ArrowRight");
    expectEqual((await legend())[0], ["bar", "61"], "the crosshair one bar on");
    await page.mouse.dblclick(await page.evaluate(() => chartPage.barX(70)), (await page.evaluate(() => chartPage.paneBox(0))).y + 50);
    expectEqual(await page.evaluate(() => chartPage.view()), { a: 0, b: 299 }, "every bar after a double-click");
    await hover(150);
    await page.keyboard.press("+");
    const zoomed = await page.evaluate(() => chartPage.view());
    expect(zoomed.b - zoomed.a < 200 && zoomed.a <= 150 && zoomed.b >= 150, `+ zooms about the crosshair: ${JSON.stringify(zoomed)}`);
    await page.keyboard.press("Shift+ArrowRight");
    const panned = await page.evaluate(() => chartPage.view());
    expect(panned.a > zoomed.a && panned.b - panned.a === zoomed.b - zoomed.a, `Shift+→ pans: ${JSON.stringify(panned)}`);
    await page.keyboard.press("Escape");
    expectEqual(await page.evaluate(() => chartPage.view()), { a: 0, b: 299 }, "every bar after Escape");
    expectEqual(await page.title(), rows.length === 301 ? "sample.csv: 300 bars, 2024-01-02 to 2025-02-24" : "?", "the title");
  });

  await check("newest first, NaN closes and absent secondary bars", async () => {
    const lines = fs.readFileSync(sample, "utf8").trim().split("\n");
    const body = lines.slice(1).map((line, i) => (i === 20 || i === 21 ? line.replace(/^([^,]*,[^,]*,[^,]*,[^,]*),[^,]*/, "$1,nan") : line));
    const reversed = path.join(work, "newest-first.csv");
    fs.writeFileSync(reversed, [lines[0], ...body.reverse()].join("\n") + "\n");
    const indexLines = fs.readFileSync(index, "utf8").trim().split("\n");
    const gappy = path.join(work, "gappy-index.csv");
    // The index starts five bars late: those bars are absent from it; a
    // day it lacks later is a gap, which repeats its close.
    fs.writeFileSync(gappy, indexLines.filter((_, i) => i === 0 || (i > 5 && i % 10 !== 7)).join("\n") + "\n");
    const { page: file, rows } = chart("newest-first", reversed, { data: gappy });
    await open(file);
    expectEqual(rows[1][1], "2024-01-02", "the oldest bar first");
    for (const k of [0, 3, 4, 278, 279, 299]) await expectLegend(k, rows, null, { sources: 1 });
    const closes = [];
    for (const k of [19, 20, 21]) {
      await hover(k);
      closes.push(new Map(await legend()).get("close"));
    }
    expectEqual(closes.slice(1), ["nan", "nan"], "NaN closes");
    await hover(4);
    const absent = (await legend()).find(([name]) => name.startsWith("Data source 1"));
    expectEqual(absent[1], "—", "an absent bar of data source 1");
  });

  await check("hostile names show as text; awkward values as the CSV writes them", async () => {
    const hostile = path.join(work, `<img src=x onerror=alert(1)> & "q" 'é'.csv`);
    fs.copyFileSync(sample, hostile);
    const hostileIndex = path.join(work, `"><svg onload=alert(2)>.csv`);
    fs.copyFileSync(index, hostileIndex);
    const { page: file, rows } = chart("hostile", hostile, { data: hostileIndex });
    await open(file);
    const title = `<img src=x onerror=alert(1)> & "q" 'é'.csv: 300 bars, 2024-01-02 to 2025-02-24`;
    expectEqual(await page.title(), title, "the document title");
    expectEqual(await page.textContent("#title"), title, "the heading");
    expectEqual(await page.evaluate(() => document.querySelectorAll("script, img, b, svg").length), 3, "elements: the three scripts alone");
    const headings = await page.evaluate(() => Array.from(document.querySelectorAll(".pane h2")).map((h) => h.textContent));
    expect(headings.includes("</script><script>alert(1)</script>"), `pane titles: ${headings}`);
    expect(headings.includes(`Data source 1: "><svg onload=alert(2)>.csv (close)`), `pane titles: ${headings}`);
    expect(headings.includes("\"Ünïcødé\" & '日本語' \u2028 <b>"), `pane titles: ${headings}`);
    for (let k = 0; k < 14; k++) await expectLegend(k, rows, sampleBars, { sources: 1 });
    const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
    expect(policy.startsWith("default-src 'none';") && !policy.includes("unsafe"), `policy: ${policy}`);
    // The policy forbids a request even from script in the page.
    events = [];
    await page.evaluate(() => fetch("https://example.invalid/").catch(() => null));
    expect(!events.some((e) => e.startsWith("request:")), `a fetch was made: ${events}`);
  });

  await check("bars without dates, and no bars", async () => {
    const plain = path.join(work, "no-dates.csv");
    fs.writeFileSync(plain, "close,volume\n10,100\n11,200\n10.5,50\n10.5,70\n12,300\n");
    const { page: file, rows } = chart("no-dates", plain, { pluginName: "OBV" });
    await open(file);
    expectEqual(await page.title(), "no-dates.csv: 5 bars (no dates)", "the title");
    await hover(3);
    const shown = await legend();
    expectEqual(shown, [["bar", "3"], ["close", "10.5"], ["volume", "70"], ["OBV", rows[4][1]]], "the legend of bar 3");
    const empty = path.join(work, "empty.csv");
    fs.writeFileSync(empty, "Date,Open,High,Low,Close,Volume\n");
    const { page: emptyPage } = chart("empty", empty, { pluginName: "OBV" });
    await open(emptyPage);
    expectEqual(await page.textContent("#panes"), "no bars", "an empty chart");
  });

  await check("5,000 daily bars", async () => {
    const bars = path.join(work, "five-thousand.csv");
    writeBars(bars, 5000);
    const { page: file, rows } = chart("five-thousand", bars, { pluginName: "OBV" });
    await open(file);
    const barRows = readBars(bars);
    for (const k of [0, 2500, 4999]) await expectLegend(k, rows, barRows);
    const dragged = await dragZoom(1000, 1100);
    expect(Math.abs(dragged.a - 1000) <= 5 && Math.abs(dragged.b - 1100) <= 5, `the bars under the drag: ${JSON.stringify(dragged)}`);
    expectEqual(await page.evaluate(() => chartPage.view()), dragged, "the dragged bars");
    expectEqual(await dragZoom(1010, 1030), { a: 1010, b: 1030 }, "the bars under a drag of the zoomed chart");
    expectEqual(await page.evaluate(() => chartPage.view()), { a: 1010, b: 1030 }, "the bars dragged again");
    await expectLegend(1010, rows, barRows);
    await page.keyboard.press("0");
    expectEqual(await page.evaluate(() => chartPage.view()), { a: 0, b: 4999 }, "every bar after 0");
  });

  await check("2,000,000 minute bars: every spike in view, legend, zoom", async () => {
    const bars = path.join(work, "two-million.csv");
    const spike = 1234567;
    writeBars(bars, 2000000, { minutes: true, spikeAt: spike });
    const { page: file, out } = chart("two-million", bars, { pluginName: "OBV", readRows: false });
    const seconds = await open(file);
    console.log(`chart_pages: 2,000,000 bars: ${(fs.statSync(file).size / 1e6).toFixed(1)} MB page, ready in ${seconds.toFixed(2)} s`);
    // The spike's high is in the price pane's range at full view.
    const range = await page.evaluate(() => chartPage.range(0));
    const spikeHigh = Number(parseCsv(execFileSync("sed", ["-n", `${spike + 2}p`, bars]).toString())[0][3]);
    expect(range[1] >= spikeHigh, `range ${range} holds the spike's high ${spikeHigh}`);
    const groups = await page.evaluate(() => chartPage.groups());
    expect(groups.every((g) => g <= 1200), `groups drawn: ${groups}`);
    // The --out CSV's header and the rows of bars 0, 1,000,000 and 1,999,999.
    const lines = execFileSync("sed", ["-n", "1p;2p;1000002p;2000001p", out]).toString().trim().split("\n");
    const csv = lines.map((line) => line.split(","));
    const sparse = [];
    sparse[1] = csv[1];
    sparse[1000001] = csv[2];
    sparse[2000000] = csv[3];
    sparse[0] = csv[0];
    for (const k of [0, 1000000, 1999999]) await expectLegend(k, sparse, null);
    const dragged = await dragZoom(900000, 1100000);
    expectEqual(await page.evaluate(() => chartPage.view()), dragged, "the dragged bars");
    await expectLegend(1000000, sparse, null);
    await page.mouse.dblclick(600, (await page.evaluate(() => chartPage.paneBox(0))).y + 50);
    expectEqual(await page.evaluate(() => chartPage.view()), { a: 0, b: 1999999 }, "every bar after a double-click");
  });
} finally {
  await browser.close();
  fs.rmSync(work, { recursive: true, force: true });
}

console.log("chart_pages: seconds per case: " + costs.map(([n, s]) => `${n.split(":")[0]} ${s.toFixed(1)}`).join("; "));
if (failures.length) {
  console.log(`chart_pages: ${failures.length} failed: ${failures.join("; ")}`);
  process.exit(1);
}
console.log("chart_pages: all passed");
