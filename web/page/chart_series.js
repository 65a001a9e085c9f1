// SPDX-License-Identifier: Apache-2.0
// The chart's points of a run, within a budget: every frame while they fit, then every
// second, fourth... frame, so that a run of a million frames draws as fast as one of a
// hundred. The frame shown last is always the line's end.
export class ChartSeries {
  constructor(budget = 2048) {
    this.budget = budget;
    this.start(null);
  }

  // A new run's line, from its frame 0 (or nothing yet).
  start(first) {
    this.points = first ? [first] : [];
    this.stride = 1;
    this.last = first;
  }

  // The point of frame `point.frame`, the frames after the last one added.
  add(point) {
    this.last = point;
    if (point.frame % this.stride !== 0) return;
    this.points.push(point);
    if (this.points.length > this.budget) {
      this.stride *= 2;
      this.points = this.points.filter((kept) => kept.frame % this.stride === 0);
    }
  }

  // The points to draw, frame 0 first and the last frame added at the end.
  shown() {
    const tail = this.points.at(-1);
    return this.last && tail !== this.last ? [...this.points, this.last] : this.points;
  }
}
