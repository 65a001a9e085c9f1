// SPDX-License-Identifier: Apache-2.0
// What the page shows: the world on its canvas with its colour key, the chart of the run,
// the readout of the measures, and the same as files (PNG, SVG, CSV). Plain functions of
// what they show.
const $ = (selector) => document.querySelector(selector);

// Empty first, then groups 1..6. "classic" are the runner's picture colours (the core's,
// handed over at start); "safe" keeps all six groups, the empty cells and each group's
// unhappy shade apart under deuteranopia, protanopia and tritanopia (chosen, and tested, by
// simulating each): blue, gold, magenta, green, brown and grey, colours with names a class
// can say.
export const Palettes = {
  classic: { colours: [] },
  safe: { colours: ["#ffffff", "#0000ff", "#ffcc00", "#cc00cc", "#00cc66", "#663300", "#999999"] },
};
const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
// An unhappy agent's mark: its colour darker, as the window marks it.
const darker = ([r, g, b]) => [r, g, b].map((c) => Math.floor((c * 11) / 20));

// The measures the readout shows, their labels and meanings ([column, label, meaning]), from
// the core's list.
let Readout = [];
export const useReadout = (rows) => (Readout = rows);
export const useGroupColours = (colours) => (Palettes.classic.colours = colours);
const ClusterMeasures = ["clusters", "segregation_coefficient", "largest_cluster_share"];

const pixelRatio = () => window.devicePixelRatio || 1;

// The world canvas's room on this screen, in device pixels: up to 600 CSS pixels, less on a
// narrow screen.
export function worldRoom() {
  const box = $("#world-box");
  const css = Math.min(600, Math.max(120, box.clientWidth || 600));
  return Math.floor(css * pixelRatio());
}

const picture = document.createElement("canvas");

// The picture ({width, height, codes}: state + 8 when marked) a pixel a code, on `canvas`
// (a new one unless given).
export function paintPicture({ width, height, codes }, paletteName, canvas = document.createElement("canvas")) {
  const colours = Palettes[paletteName].colours.map(rgb);
  const lookup = [...colours, colours[0], ...colours.map(darker)]; // code 8 + state: marked
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  const image = context.createImageData(width, height);
  const data = image.data;
  for (let i = 0; i < codes.length; i++) {
    const [r, g, b] = lookup[codes[i]] ?? colours[0];
    data[4 * i] = r;
    data[4 * i + 1] = g;
    data[4 * i + 2] = b;
    data[4 * i + 3] = 255;
  }
  context.putImageData(image, 0, 0);
  return canvas;
}

// The world's picture on the #world canvas, a whole number of device pixels a cell when the
// world is smaller than the room (the worker scales larger worlds down to the room itself).
export function drawWorld(shown, paletteName) {
  if (!shown?.width || !shown?.height) return;
  const { width, height } = shown;
  paintPicture(shown, paletteName, picture);
  const room = worldRoom();
  const scale = Math.max(1, Math.floor(Math.min(room / width, room / height)));
  const w = width * scale, h = height * scale;
  const canvas = $("#world");
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  canvas.style.width = `${w / pixelRatio()}px`;
  canvas.style.height = `${h / pixelRatio()}px`;
  const view = canvas.getContext("2d");
  view.imageSmoothingEnabled = false;
  view.drawImage(picture, 0, 0, w, h);
}

// The cell looked at ({x, y, account}) outlined on the world drawn for `shown`: its
// neighbours' cells thinly, its own boldly, over the #world canvas.
export function drawOutline(inspected, shown) {
  const world = $("#world"), canvas = $("#outline");
  if (canvas.width !== world.width || canvas.height !== world.height) {
    canvas.width = world.width;
    canvas.height = world.height;
  }
  canvas.style.width = world.style.width;
  canvas.style.height = world.style.height;
  const c = canvas.getContext("2d");
  c.clearRect(0, 0, canvas.width, canvas.height);
  if (!inspected || !shown?.width) return;
  const cellW = canvas.width / shown.width, cellH = canvas.height / shown.height;
  const ratio = pixelRatio();
  const box = (x, y, width) => {
    // At least a few pixels across, for a cell smaller than a pixel in a large world.
    const w = Math.max(cellW, 3 * ratio), h = Math.max(cellH, 3 * ratio);
    c.lineWidth = width * ratio;
    c.strokeRect(x * cellW + (cellW - w) / 2, y * cellH + (cellH - h) / 2, w, h);
  };
  c.strokeStyle = "rgba(0, 0, 0, 0.75)";
  for (const [x, y] of inspected.account.neighbourhood) box(x, y, 1);
  c.strokeStyle = "#000";
  box(inspected.x, inspected.y, 3);
  c.strokeStyle = "#fff";
  box(inspected.x, inspected.y, 1);
}

// The colour key: empty cells and each group; when unhappy agents are marked, each group's
// unhappy shade beside its colour.
export function showKey(groups, paletteName, markUnhappy) {
  const colours = Palettes[paletteName].colours;
  const swatch = (colour, unhappy) => {
    const box = document.createElement("span");
    box.className = unhappy ? "swatch unhappy" : "swatch";
    box.style.background = colour;
    return box;
  };
  const items = [[[swatch(colours[0])], "Empty"]];
  for (let group = 1; group <= groups; group++) {
    const swatches = [swatch(colours[group])];
    if (markUnhappy) swatches.push(swatch(`rgb(${darker(rgb(colours[group])).join(",")})`, true));
    items.push([swatches, markUnhappy ? `Group ${group} (content, unhappy)` : `Group ${group}`]);
  }
  if (markUnhappy) items.push([[], "Unhappy agents darker"]);
  $("#key").replaceChildren(...items.map(([swatches, label]) => {
    const item = document.createElement("li");
    item.append(...swatches, label);
    return item;
  }));
}

// The monitors beside the world: the like share and unhappy share in percent, the frame.
const percent = (share) => (Number.isFinite(share) ? `${(100 * share).toFixed(1)}%` : "-");
export function showMonitors(measures, frame) {
  $("#similar").textContent = percent(measures.like_share);
  $("#unhappy").textContent = percent(measures.unhappy_share);
  $("#frame-count").textContent = String(frame);
}

// The chart's lines: colours of at least 4.5:1 on white, told apart by dashes too.
const Lines = [
  { key: "like", label: "Like share", colour: "#1d5fb8", dash: [] },
  { key: "unhappy", label: "Unhappy share", colour: "#a34800", dash: [6, 4] },
];
const Margin = { left: 40, right: 12, top: 10, bottom: 26 };

// The run's like share and unhappy share, [{frame, like, unhappy}], on the #chart canvas
// at the screen's pixel ratio; its words for those who cannot see it in its label.
export function drawChart(chart) {
  const canvas = $("#chart");
  const cssWidth = canvas.clientWidth || 600, cssHeight = canvas.clientHeight || 200;
  const ratio = pixelRatio();
  if (canvas.width !== Math.round(cssWidth * ratio) || canvas.height !== Math.round(cssHeight * ratio)) {
    canvas.width = Math.round(cssWidth * ratio);
    canvas.height = Math.round(cssHeight * ratio);
  }
  const c = canvas.getContext("2d");
  c.setTransform(ratio, 0, 0, ratio, 0, 0);
  const { left, right, top, bottom } = Margin;
  const plotW = cssWidth - left - right, plotH = cssHeight - top - bottom;
  c.clearRect(0, 0, cssWidth, cssHeight);
  c.font = "12px system-ui, sans-serif";
  c.lineWidth = 1;
  c.setLineDash([]);
  c.strokeStyle = "#d0d0d0";
  c.fillStyle = "#444";
  for (let i = 0; i <= 4; i++) {
    const y = top + plotH * (1 - i / 4);
    c.beginPath(); c.moveTo(left, y); c.lineTo(left + plotW, y); c.stroke();
    c.fillText((i / 4).toFixed(2), 4, y + 4);
  }
  const last = Math.max(1, chart.length ? chart[chart.length - 1].frame : 1);
  c.textAlign = "right";
  c.fillText(`frame ${last}`, left + plotW, cssHeight - 8);
  c.textAlign = "left";
  c.fillText("frame 0", left, cssHeight - 8);
  for (const { key, colour, dash } of Lines) {
    c.strokeStyle = colour;
    c.lineWidth = 2;
    c.setLineDash(dash);
    c.beginPath();
    chart.forEach((point, i) => {
      const x = left + (plotW * point.frame) / last, y = top + plotH * (1 - point[key]);
      if (i === 0) c.moveTo(x, y); else c.lineTo(x, y);
    });
    c.stroke();
  }
  canvas.setAttribute("aria-label", chartInWords(chart));
}

function chartInWords(chart) {
  if (!chart.length) return "Chart of the like share and the unhappy share: no frames run yet";
  const first = chart[0], last = chart[chart.length - 1];
  const share = (value) => (value ?? 0).toFixed(3);
  return `Chart over ${last.frame} frames: the like share went from ${share(first.like)} to ${share(last.like)}, ` +
    `the unhappy share from ${share(first.unhappy)} to ${share(last.unhappy)}`;
}

// The measures in the readout; the clusters' marked with their frame when they belong to
// another than the one shown.
export function showMeasures(measures, frame, clustersFrame) {
  const body = $("#readout tbody");
  body.replaceChildren();
  for (const [name, label, meaning] of Readout) {
    const value = measures[name];
    if (value === undefined || value === null) continue;
    const row = body.insertRow();
    const stale = ClusterMeasures.includes(name) && clustersFrame !== null && clustersFrame !== frame;
    // The measure's name heads its row, so that a screen reader names each value.
    const heading = document.createElement("th");
    heading.scope = "row";
    heading.textContent = stale ? `${label} (frame ${clustersFrame})` : label;
    row.append(heading);
    const number = row.insertCell();
    number.className = "number";
    number.textContent = Number.isInteger(value) ? String(value) : value.toFixed(4);
    const words = row.insertCell();
    words.className = "meaning";
    words.textContent = meaning ?? "";
  }
}

// The class experiment's curve on the #experiment-chart canvas: each value's mean (a dot)
// and its 95% interval (a band), x the varied setting, y the measure (in percent for a
// share); its words for those who cannot see it in its label.
export function drawCurve(curve, { label, percent }, variedLabel) {
  const canvas = $("#experiment-chart");
  const cssWidth = canvas.clientWidth || 600, cssHeight = canvas.clientHeight || 220;
  const ratio = pixelRatio();
  canvas.width = Math.round(cssWidth * ratio);
  canvas.height = Math.round(cssHeight * ratio);
  const c = canvas.getContext("2d");
  c.setTransform(ratio, 0, 0, ratio, 0, 0);
  const left = 48, right = 12, top = 10, bottom = 30;
  const plotW = cssWidth - left - right, plotH = cssHeight - top - bottom;
  const scale = percent ? 100 : 1;
  const done = curve.filter((p) => p.n > 0);
  const highest = percent ? 100 : Math.max(1, ...done.map((p) => (p.mean + (p.half || 0)) * 1.05));
  const xs = curve.map((p) => p.value);
  const [lo, hi] = [Math.min(...xs), Math.max(...xs)];
  const x = (v) => left + (hi === lo ? plotW / 2 : ((v - lo) / (hi - lo)) * plotW);
  const y = (v) => top + plotH * (1 - Math.min(1, Math.max(0, (v * scale) / highest)));
  c.clearRect(0, 0, cssWidth, cssHeight);
  c.font = "12px system-ui, sans-serif";
  c.fillStyle = "#444";
  c.strokeStyle = "#d0d0d0";
  c.lineWidth = 1;
  for (let i = 0; i <= 4; i++) {
    const at = top + plotH * (1 - i / 4);
    c.beginPath(); c.moveTo(left, at); c.lineTo(left + plotW, at); c.stroke();
    c.fillText(`${+((highest * i) / 4).toFixed(percent ? 0 : 2)}${percent ? "%" : ""}`, 4, at + 4);
  }
  c.textAlign = "center";
  for (const v of xs) c.fillText(String(v), x(v), cssHeight - 14);
  c.fillText(variedLabel, left + plotW / 2, cssHeight - 2);
  c.textAlign = "left";
  // The band, then the line through the means and a dot for each.
  const banded = done.filter((p) => Number.isFinite(p.half));
  if (banded.length) {
    c.fillStyle = "rgba(29, 95, 184, 0.2)";
    c.beginPath();
    banded.forEach((p, i) => (i ? c.lineTo(x(p.value), y(p.mean + p.half)) : c.moveTo(x(p.value), y(p.mean + p.half))));
    for (const p of [...banded].reverse()) c.lineTo(x(p.value), y(p.mean - p.half));
    c.closePath();
    c.fill();
  }
  c.strokeStyle = "#1d5fb8";
  c.fillStyle = "#1d5fb8";
  c.lineWidth = 2;
  c.beginPath();
  done.forEach((p, i) => (i ? c.lineTo(x(p.value), y(p.mean)) : c.moveTo(x(p.value), y(p.mean))));
  c.stroke();
  for (const p of done) {
    c.beginPath();
    c.arc(x(p.value), y(p.mean), 3, 0, 2 * Math.PI);
    c.fill();
  }
  const said = done.map((p) => `${p.value}: ${(p.mean * scale).toFixed(percent ? 1 : 2)}${percent ? "%" : ""}`).join(", ");
  canvas.setAttribute("aria-label", done.length ? `The experiment's curve of ${label} over ${variedLabel}: ${said}` : "The experiment's curve: no runs yet");
}
