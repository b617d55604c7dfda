// What the browser tests and the page benchmark (bench/chart_page_bench.mjs)
// share: seeded bar files, a CSV reader for chart-host's output, and where
// chromium is.
import fs from "node:fs";
import path from "node:path";

// $OBV_CHROMIUM, else chromium (or chromium-browser) on PATH; null if none.
export function findChromium() {
  if (process.env.OBV_CHROMIUM) return process.env.OBV_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  return null;
}

// A seeded generator of bar files: a walk in cents, daily or by the minute.
export function writeBars(file, count, { minutes = false, spikeAt = -1 } = {}) {
  let state = 20261226n;
  const rand = () => {
    state = (state * 6364136223846793005n + 1442695040888963407n) % 2n ** 64n;
    return Number(state >> 11n) / 2 ** 53;
  };
  const cents = (c) => (c / 100).toFixed(2);
  const out = fs.openSync(file, "w");
  fs.writeSync(out, minutes ? "Date,Time,Open,High,Low,Close,Volume\n" : "Date,Open,High,Low,Close,Volume\n");
  let close = 10000;
  let time = Date.UTC(2004, 0, 5);
  let chunk = "";
  for (let i = 0; i < count; i++) {
    const open = close;
    close = Math.max(100, close + Math.round((rand() - 0.5) * 60));
    let high = Math.max(open, close) + Math.round(rand() * 20);
    const low = Math.min(open, close) - Math.round(rand() * 20);
    if (i === spikeAt) high += 50000;
    const volume = 1000 + Math.round(rand() * 100000);
    const iso = new Date(time).toISOString();
    const when = minutes ? `${iso.slice(0, 10)},${iso.slice(11, 16)}` : iso.slice(0, 10);
    chunk += `${when},${cents(open)},${cents(high)},${cents(low)},${cents(close)},${volume}\n`;
    if (chunk.length > 1 << 20) {
      fs.writeSync(out, chunk);
      chunk = "";
    }
    // Daily bars skip weekends; minute bars run 09:30 to 16:00 on weekdays.
    if (minutes) {
      time += 60000;
      const clock = time % 86400000;
      if (clock >= 16 * 3600000) time += 86400000 - clock + 9.5 * 3600000;
    } else {
      time += 86400000;
    }
    while ([0, 6].includes(new Date(time).getUTCDay())) time += 86400000;
  }
  fs.writeSync(out, chunk);
  fs.closeSync(out);
}

export function parseCsv(text) {
  const rows = [];
  let row = [];
  let field = "";
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') {
        field += '"';
        i++;
      } else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ",") {
      row.push(field);
      field = "";
    } else if (c === "\n") {
      row.push(field);
      rows.push(row);
      row = [];
      field = "";
    } else if (c !== "\r") field += c;
  }
  return rows;
}

