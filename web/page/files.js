// SPDX-License-Identifier: Apache-2.0
// What leaves the page: a file to download, and text to copy.
const $ = (selector) => document.querySelector(selector);

export function download(name, blob) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

// Text to the clipboard; where the browser offers none (a page served over plain http), the
// text stands selected in a box, to copy by hand. Returns what the status line should say.
export async function copy(text, what) {
  try {
    if (!navigator.clipboard?.writeText) throw new Error("no clipboard");
    await navigator.clipboard.writeText(text);
    $("#copy-box").hidden = true;
    return `${what} copied`;
  } catch {
    $("#copy-box").hidden = false;
    $("#copy-what").textContent = `${what}: this browser does not let the page copy here, so copy it by hand (Ctrl+C or long press):`;
    const box = $("#copy-text");
    box.value = text;
    box.focus();
    box.select();
    return `${what} is selected below: copy it by hand`;
  }
}
