// The options block of the welcome screen: the folder field with a long folder, every control
// whole and reachable in every language under every combination of notes, and its controls out
// of the tab order while it is closed.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { infoReply, openPage, setup } from "./harness.mjs";

const env = setup();

const LANGS = ["ru", "uk", "be", "en", "de", "es", "pt"];
const LONG_DIR = "D:\\Games and Tools\\Utilities\\Vintrela";

// Each note the reply can ask for; every subset of them is a case.
const NOTES = [
  ["update", { installed: "0.6.40" }],
  ["running", { running: true }],
  ["test build", { hasPayload: false }],
];
const NOTE_SETS = [...Array(1 << NOTES.length).keys()].map((bits) =>
  NOTES.filter((_, i) => bits & (1 << i))
);

async function openOptions(p) {
  await p.ready();
  await p.run(60);
  await p.settled();
  await p.page.click("#opts-toggle");
  await p.settled();
}

// Where a control stands against the boxes that could cut it: the welcome screen's visible
// area, the options block, the left column; and whether the point at its centre hits it.
function placeOf(selector) {
  const el = document.querySelector(selector);
  const screen = document.getElementById("s-welcome");
  const s = screen.getBoundingClientRect();
  const view = { left: s.left, top: s.top, right: s.left + screen.clientWidth, bottom: s.top + screen.clientHeight };
  const boxes = {
    view,
    opts: document.getElementById("opts").getBoundingClientRect(),
    panel: document.querySelector(".panel").getBoundingClientRect(),
  };
  const r = el.getBoundingClientRect();
  const cut = Object.entries(boxes)
    .filter(([, b]) => r.left < b.left - 0.5 || r.top < b.top - 0.5 || r.right > b.right + 0.5 || r.bottom > b.bottom + 0.5)
    .map(([name]) => name);
  const hit = document.elementFromPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return {
    cut,
    hit: !!hit && (el === hit || el.contains(hit)),
    textCut: el.scrollWidth > el.clientWidth + 1,
    size: r.width > 0 && r.height > 0,
  };
}

// One page per language, opened again for each set of notes; two languages at a time.
describe("the options block, whole and reachable under every set of notes", { concurrency: 2 }, () => {
  for (const lang of LANGS) {
    test(lang, async () => {
      let p = null;
      for (const notes of NOTE_SETS) {
        const name = `${lang} [${notes.map(([n]) => n).join(", ")}]`;
        const info = infoReply({ lang, dir: LONG_DIR, ...Object.assign({}, ...notes.map(([, v]) => v)) });
        if (p) await p.reopen({ info });
        else p = await openPage(env, { info, motion: false });  // layout: nothing moves
        await openOptions(p);

        const block = await p.page.evaluate(() => {
          const opts = document.getElementById("opts");
          return { height: opts.clientHeight, content: opts.scrollHeight };
        });
        assert.ok(block.content <= block.height + 0.5, `${name}: the options are squeezed: ${JSON.stringify(block)}`);
        assert.ok(block.height <= 160, `${name}: ${block.height} high`);

        // By the keyboard: Tab from the options button reaches each control, brought into view.
        await p.page.focus("#opts-toggle");
        for (const [id, box] of [
          ["change", "#change"],
          ["desktop", ".toggle:has(#desktop)"],
        ]) {
          await p.page.keyboard.press("Tab");
          assert.equal(await p.page.evaluate(() => document.activeElement.id), id, name);
          const place = await p.page.evaluate(placeOf, box);
          assert.deepEqual(place, { cut: [], hit: true, textCut: false, size: true }, `${name}: ${id}`);
        }
        // The buttons above the block stay whole too.
        for (const box of ["#go", "#opts-toggle"]) {
          await p.page.evaluate((sel) => document.querySelector(sel).scrollIntoView({ block: "nearest" }), box);
          const place = await p.page.evaluate(placeOf, box);
          assert.deepEqual(place.cut.filter((b) => b !== "opts"), [], `${name}: ${box}`);
          assert.equal(place.textCut, false, `${name}: ${box}`);
        }

        // By the pointer, as the wheel would bring them: each does what it should.
        await p.page.click("#change");
        await p.run(10);
        assert.equal((await p.calls("pick_dir")).length, 1, `${name}: change`);
        await p.page.click('.toggle:has(#desktop) span[data-t="desktop"]');
        assert.equal(await p.page.isChecked("#desktop"), false, `${name}: the switch flips`);
        await p.clean();
      }
      await p.close();
    });
  }
});

describe("the options block", () => {
  test("a long folder stays on one line, cut with an ellipsis; Change stays whole and works", async () => {
    const cases = [
      ["ru", "C:\\Program Files\\Vintrela", false],
      ["ru", LONG_DIR, true],
      ["en", LONG_DIR, true],
      ["de", "D:\\" + "Sehr langer Ordnername ".repeat(8) + "\\Vintrela", true],
      ["uk", "E:\\" + "x".repeat(160), true], // one name with nowhere to break
      ["be", "D:\\Гульні і прылады\\Карысныя праграмы\\Vintrela", true],
    ];
    let p = null;
    for (const [lang, dir, long] of cases) {
      const info = infoReply({ lang, dir });
      if (p) await p.reopen({ info });
      else p = await openPage(env, { info });
      await openOptions(p);
      const got = await p.page.evaluate(() => {
        const path = document.getElementById("path");
        const cs = getComputedStyle(path);
        const field = document.querySelector(".path").getBoundingClientRect();
        const opts = document.getElementById("opts").getBoundingClientRect();
        return {
          lines: Math.round(path.getBoundingClientRect().height / parseFloat(cs.lineHeight)),
          cut: path.scrollWidth > path.clientWidth,
          ellipsis: cs.textOverflow,
          fieldInside: field.left >= opts.left - 0.5 && field.right <= opts.right + 0.5,
          title: path.title,
          text: path.textContent,
        };
      });
      assert.deepEqual(
        got,
        { lines: 1, cut: long, ellipsis: "ellipsis", fieldInside: true, title: dir, text: dir },
        `${lang} ${dir}`
      );
      assert.deepEqual(
        await p.page.evaluate(placeOf, "#change"),
        { cut: [], hit: true, textCut: false, size: true },
        `${lang} ${dir}: change`
      );
      await p.page.click("#change");
      await p.run(10);
      const [pick] = await p.calls("pick_dir");
      assert.deepEqual(pick.args, { current: dir }, "the whole folder is sent, not the cut one");
      await p.clean();
    }
    await p.close();
  });

  test("closed, its controls are out of the tab order and cannot take the focus", async () => {
    const p = await openPage(env);
    await p.ready();
    await p.run(60);
    await p.settled();
    const reached = async () => {
      await p.page.evaluate(() => document.activeElement.blur());
      const seen = new Set();
      for (let i = 0; i < 10; i++) {
        await p.page.keyboard.press("Tab");
        seen.add(await p.page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
      }
      const focusable = await p.page.evaluate(() =>
        ["change", "desktop"].filter((id) => {
          document.getElementById(id).focus();
          return document.activeElement.id === id;
        })
      );
      return { tab: ["change", "desktop"].filter((id) => seen.has(id)), focusable };
    };
    const none = { tab: [], focusable: [] };
    const both = { tab: ["change", "desktop"], focusable: ["change", "desktop"] };

    assert.deepEqual(await reached(), none, "closed at start");
    await p.page.click("#opts-toggle");
    assert.deepEqual(await reached(), both, "open");
    await p.page.click("#opts-toggle");
    await p.settled();
    assert.deepEqual(await reached(), none, "closed again");
    await p.clean();
    await p.close();
  });
});
