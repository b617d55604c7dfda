// The HTML chart's picture in docs/chart-host.md: chart-host's page of the
// sample (with its index as data source 1), opened in headless chromium with
// the pointer on a bar, saved as a PNG.
//   node scripts/chart-screenshot.mjs [CHART-HOST] [PNG]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";
import { findChromium } from "../tests/browser/bar_files.mjs";

const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const chartHost = process.argv[2] || path.join(root, "build/default/bin/chart-host");
const png = path.resolve(process.argv[3] || path.join(root, "docs/chart-page.png"));
const { chromium } = createRequire(import.meta.url)("playwright-core");
const work = fs.mkdtempSync(path.join(os.tmpdir(), "chart-screenshot-"));
try {
  const page = path.join(work, "sample-obv.html");
  execFileSync(chartHost, ["--bars", path.join(root, "data/sample.csv"), "--data",
    "1=" + path.join(root, "data/sample-index.csv"), "--out", path.join(work, "out.csv"), "--chart", page],
  { stdio: "ignore" });
  const browser = await chromium.launch({
    executablePath: findChromium(),
    args: process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [],
  });
  const tab = await browser.newPage({ viewport: { width: 1000, height: 900 } });
  await tab.goto("file://" + page);
  await tab.waitForFunction(() => window.chartPage && window.chartPage.ready);
  const x = await tab.evaluate(() => chartPage.barX(186));
  const box = await tab.evaluate(() => chartPage.paneBox(0));
  await tab.mouse.move(x, box.y + box.height * 0.4);
  await tab.screenshot({ path: png, fullPage: true });
  await browser.close();
  console.log(`chart-screenshot: wrote ${png}`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
