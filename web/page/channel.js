// SPDX-License-Identifier: Apache-2.0
// The page's line to its worker: questions answered by id, and what the worker says on its
// own (a frame drawn, a change taken during the run, a picture) handed to the page.
export class WorkerChannel {
  // `on`: {changed(data), picture(data), frame(data, pending)}, and failed(why) when the worker is gone.
  constructor(url, on) {
    this.worker = new Worker(url, { type: "module" });
    this.nextId = 1;
    this.waiting = new Map(); // id -> {resolve, reject, onFrame}
    this.worker.onmessage = ({ data }) => this.heard(data, on);
    // The worker gone: every question to it fails, and the page says why.
    this.worker.onerror = (event) => {
      const why = `The simulation failed: ${event.message || "the worker stopped"}`;
      on.failed(why);
      for (const { reject } of this.waiting.values()) reject(new Error(why));
      this.waiting.clear();
    };
  }

  // A question; its answer, or its failure as an Error. `onFrame` hears each frame it runs.
  ask(message, onFrame) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, onFrame });
      this.worker.postMessage({ ...message, id });
    });
  }

  // Word to the worker that needs no answer.
  tell(message) { this.worker.postMessage(message); }

  heard(data, on) {
    const pending = this.waiting.get(data.id);
    if (data.type === "changed") return on.changed(data);
    if (data.picture) on.picture(data);
    if (data.type === "frame") {
      try {
        on.frame(data, pending);
      } finally {
        // Drawn: the worker may go on with the next frame.
        this.tell({ type: "drawn", frame: data.frame });
      }
      return;
    }
    if (!pending) return;
    this.waiting.delete(data.id);
    if (data.type === "failed" || (data.type === "configured" && data.error)) pending.reject(new Error(data.error));
    else pending.resolve(data);
  }
}
