// SPDX-License-Identifier: Apache-2.0
// The page's message line: what went wrong, each part about what a person can act on (the
// settings and buttons it names, its subjects). A part stays until one of its subjects is
// acted on or the message is dismissed; the address's problems read as one sentence.
export class MessageLine {
  constructor(box, text) {
    this.box = box;
    this.text = text;
    this.parts = []; // {text, subjects, fromAddress}
  }

  render() {
    const fromAddress = this.parts.filter((m) => m.fromAddress).map((m) => m.text);
    const lines = [];
    if (fromAddress.length)
      lines.push(`The address could not be used whole: ${fromAddress.join("; ")}. Those keep their defaults; the rest of the address stands.`);
    for (const m of this.parts) if (!m.fromAddress) lines.push(m.text);
    this.text.textContent = lines.join(" ");
    this.box.hidden = lines.length === 0;
  }

  show(text, subjects = [], fromAddress = false) {
    this.parts = this.parts.filter((m) => m.text !== text);
    this.parts.push({ text, subjects, fromAddress });
    this.render();
  }

  // Something was acted on: the parts about it go.
  actedOn(subject) {
    const before = this.parts.length;
    this.parts = this.parts.filter((m) => !m.subjects.includes(subject));
    if (this.parts.length !== before) this.render();
  }

  dismiss(which = () => true) {
    this.parts = this.parts.filter((m) => !which(m));
    this.render();
  }
}
