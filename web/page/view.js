// What the page shows: the world on its canvas, the chart of the run, the readout of the
// measures. Plain functions of what they show.
const $ = (selector) => document.querySelector(selector);

// Empty, red, green, blue, amber, violet, teal: the runner's picture colours.
const Colours = [[255, 255, 255], [255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 200, 0], [160, 0, 200], [0, 170, 170]];
const Readout = [
  ["like_share", "Like share"], ["unhappy_share", "Unhappy share"], ["theil_h", "Theil's H"],
  ["dissimilarity", "Dissimilarity"], ["clusters", "Clusters"], ["segregation_coefficient", "Segregation coefficient"],
  ["largest_cluster_share", "Largest cluster's share"], ["agents_group1", "Group 1 agents"], ["agents_group2", "Group 2 agents"],
  ["agents_group3", "Group 3 agents"], ["agents_group4", "Group 4 agents"], ["agents_group5", "Group 5 agents"],
  ["agents_group6", "Group 6 agents"],
];
const ClusterMeasures = ["clusters", "segregation_coefficient", "largest_cluster_share"];

const picture = document.createElement("canvas");

// The world {world, width, height} whole on the #world canvas.
export function drawWorld({ world, width, height }) {
  if (!width || !height) return;
  picture.width = width;
  picture.height = height;
  const context = picture.getContext("2d");
  const image = context.createImageData(width, height);
  for (let i = 0; i < world.length; i++) {
    const [r, g, b] = Colours[world[i]];
    image.data[4 * i] = r;
    image.data[4 * i + 1] = g;
    image.data[4 * i + 2] = b;
    image.data[4 * i + 3] = 255;
  }
  context.putImageData(image, 0, 0);
  // The whole world, its aspect kept, each pixel the nearest cell: a whole number of screen
  // pixels a cell where the world fits that way, so that no row is wider than another.
  const canvas = $("#world");
  const room = 600 * (window.devicePixelRatio || 1);
  let scale = Math.min(room / width, room / height);
  if (scale >= 1) scale = Math.floor(scale);
  const w = Math.max(1, Math.round(width * scale)), h = Math.max(1, Math.round(height * scale));
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
    canvas.style.width = `${w / (window.devicePixelRatio || 1)}px`;
    canvas.style.height = `${h / (window.devicePixelRatio || 1)}px`;
  }
  const view = canvas.getContext("2d");
  view.imageSmoothingEnabled = false;
  view.drawImage(picture, 0, 0, w, h);
}

// The run's like share and unhappy share, [{frame, like, unhappy}], on the #chart canvas.
export function drawChart(chart) {
  const canvas = $("#chart");
  const c = canvas.getContext("2d");
  const left = 40, right = 10, top = 10, bottom = 24;
  const plotW = canvas.width - left - right, plotH = canvas.height - top - bottom;
  c.clearRect(0, 0, canvas.width, canvas.height);
  c.font = "12px system-ui, sans-serif";
  c.strokeStyle = "#ccc";
  c.fillStyle = "#444";
  for (let i = 0; i <= 4; i++) {
    const y = top + plotH * (1 - i / 4);
    c.beginPath(); c.moveTo(left, y); c.lineTo(left + plotW, y); c.stroke();
    c.fillText((i / 4).toFixed(2), 4, y + 4);
  }
  const last = Math.max(1, chart.length ? chart[chart.length - 1].frame : 1);
  c.fillText(`frame ${last}`, left + plotW - 70, canvas.height - 6);
  const line = (key, colour) => {
    c.strokeStyle = colour;
    c.lineWidth = 2;
    c.beginPath();
    chart.forEach((point, i) => {
      const x = left + (plotW * point.frame) / last, y = top + plotH * (1 - point[key]);
      if (i === 0) c.moveTo(x, y); else c.lineTo(x, y);
    });
    c.stroke();
  };
  line("like", "#c82828");
  line("unhappy", "#e69614");
  c.fillStyle = "#c82828"; c.fillText("like share", left + 8, top + 14);
  c.fillStyle = "#e69614"; c.fillText("unhappy share", left + 90, top + 14);
}

// The measures in the readout; the clusters' marked with their frame when they belong to
// another than the one shown.
export function showMeasures(measures, frame, clustersFrame) {
  const body = $("#readout tbody");
  body.replaceChildren();
  for (const [name, label] of Readout) {
    const value = measures[name];
    if (value === undefined || value === null) continue;
    const row = body.insertRow();
    const stale = ClusterMeasures.includes(name) && clustersFrame !== null && clustersFrame !== frame;
    row.insertCell().textContent = stale ? `${label} (frame ${clustersFrame})` : label;
    row.insertCell().textContent = Number.isInteger(value) ? String(value) : value.toFixed(4);
  }
}
