// What the start screens make of the info reply: the start button and the notes, the version
// comparison behind them, the folder, the switches, the footer and the what's-new panel.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { infoReply, openPage, setup } from "./harness.mjs";

const env = setup();

// Reads what the start screens make of each reply; one page per test, opened again for every
// reply.
function viewer() {
  let p = null;
  const of = async (info) => {
    if (p) await p.reopen({ info: infoReply(info) });
    else p = await openPage(env, { info: infoReply(info) });
    return readWelcome(p);
  };
  of.close = () => p && p.close();
  return of;
}

async function readWelcome(p) {
  await p.ready();
  const got = await p.page.evaluate(() => {
    const note = document.getElementById("note");
    return {
      go: document.getElementById("go").textContent,
      note: note.textContent,
      noteHidden: note.hidden,
      noteShown: getComputedStyle(note).display !== "none",
      need: document.getElementById("need").textContent,
      ver: document.getElementById("ver").textContent,
      verU: document.getElementById("ver-u").textContent,
    };
  });
  await p.clean();
  return got;
}

describe("welcome", () => {
  test("start button and first note by the installed version", async () => {
    const welcomeOf = viewer();
    const cases = [
      [{ installed: null }, "Install", []],
      [{ installed: undefined }, "Install", []],
      [{ installed: "" }, "Reinstall", []],
      [{ installed: "0.7.0" }, "Install anyway", ["A newer version 0.7.0 is already installed."]],
      [{ installed: "0.6.54" }, "Reinstall", ["This version is already installed — it can be reinstalled."]],
      [{ installed: "0.6.54-rc1" }, "Reinstall", ["This version is already installed — it can be reinstalled."]],
      [
        { installed: "0.6.40" },
        "Update",
        ["Version 0.6.40 is installed — it will be updated to 0.6.54. The log and backups stay."],
      ],
    ];
    for (const [info, go, notes] of cases) {
      const got = await welcomeOf({ lang: "en", ...info });
      assert.equal(got.go, go, JSON.stringify(info));
      assert.deepEqual(got.note === "" ? [] : got.note.split("\n"), notes);
      assert.equal(got.noteHidden, notes.length === 0);
      assert.equal(got.noteShown, notes.length > 0, "the hidden attribute wins over the class");
    }
    await welcomeOf.close();
  });

  test("version comparison: numbers part by part, missing parts count 0", async () => {
    const welcomeOf = viewer();
    // installed a against version b: -1 offers an update, 0 a reinstall, 1 "anyway".
    const word = { "-1": "Update", 0: "Reinstall", 1: "Install anyway" };
    const cases = [
      ["0.6.40", "0.6.54", -1],
      ["0.7", "0.6.54", 1],
      ["10.0", "9.9", 1],
      ["0.6.54.0", "0.6.54", 0],
      ["0.6.54-rc1", "0.6.54", 0],
      ["0.6.54-2", "0.6.54", 1],
      ["1.0.0+5", "1.0.0", 1],
      ["rel2.0", "0.6.54", -1],
      ["007", "7", 0],
      [" 54rc", "54", 0],
      ["0.6.54", "0.6.54.1", -1],
      ["1..2", "1.0.2", 0],
    ];
    for (const [a, b, want] of cases) {
      const got = await welcomeOf({ lang: "en", installed: a, version: b });
      assert.equal(got.go, word[want], `${a} vs ${b}`);
    }
    await welcomeOf.close();
  });

  test("notes stand on their own lines, in order", async () => {
    const welcomeOf = viewer();
    const got = await welcomeOf({ lang: "en", installed: null, running: true, hasPayload: false });
    assert.equal(got.go, "Install");
    assert.deepEqual(got.note.split("\n"), [
      "Vintrela is open right now — it will close before installing.",
      "Test build: there are no program files inside.",
    ]);
    assert.equal(got.noteShown, true);

    const all = await welcomeOf({ installed: "0.6.40", running: true, hasPayload: false });
    assert.deepEqual(all.note.split("\n"), [
      "Сейчас стоит 0.6.40 — обновится до 0.6.54. Журнал и сохранения останутся.",
      "Vintrela сейчас открыта — перед установкой она закроется.",
      "Проверочная сборка: файлов программы внутри нет.",
    ]);
    await welcomeOf.close();
  });

  test("the footer in whole megabytes, halves upward, at least 1; empty for 0", async () => {
    const welcomeOf = viewer();
    const MiB = 1048576;
    const cases = [
      [31429500, "Займёт 30 МБ"],
      [38500000, "Займёт 37 МБ"],
      [1, "Займёт 1 МБ"],
      [1.5 * MiB - 1, "Займёт 1 МБ"],
      [1.5 * MiB, "Займёт 2 МБ"],
      [0, ""],
      [undefined, ""],
    ];
    for (const [size, want] of cases) {
      assert.equal((await welcomeOf({ size })).need, want, String(size));
    }
    await welcomeOf.close();
  });

  test("the version chips of both start screens", async () => {
    const welcomeOf = viewer();
    const got = await welcomeOf({ version: "0.6.54" });
    assert.equal(got.ver, "версия 0.6.54");
    assert.equal(got.verU, "версия 0.6.54");
    await welcomeOf.close();
  });

  test("folder, its tooltip, and the switches from the reply", async () => {
    for (const [desktop, purge] of [
      [true, false],
      [false, true],
    ]) {
      const dir = "D:\\Очень длинный путь\\к папке\\Vintrela";
      const p = await openPage(env, { info: infoReply({ dir, desktop, purge }) });
      await p.ready();
      const got = await p.page.evaluate(() => {
        const path = document.getElementById("path");
        return [
          path.textContent,
          path.title,
          document.getElementById("desktop").checked,
          document.getElementById("purge").checked,
        ];
      });
      assert.deepEqual(got, [dir, dir, desktop, purge]);
      await p.clean();
      await p.close();
    }
  });
});

describe("what's new", () => {
  test("one release per section, in the reply's order, set as text", async () => {
    const changelog = [
      { version: "0.6.54", items: ["<b>жирный</b> & **md**", "второй"] },
      { version: "<i>0.6.52</i>", items: ["третий"] },
      { version: "0.6.50", items: ["четвёртый"] },
    ];
    const p = await openPage(env, { info: infoReply({ changelog }) });
    await p.ready();
    const got = await p.page.evaluate(() => ({
      hidden: document.getElementById("news").hidden,
      releases: [...document.querySelectorAll("#news-list > section.rel")].map((s) => ({
        version: s.querySelector(":scope > div.rel-ver").textContent,
        items: [...s.querySelectorAll(":scope > ul > li")].map((li) => li.textContent),
      })),
      markup: document.querySelectorAll("#news-list b, #news-list i").length,
    }));
    assert.equal(got.hidden, false);
    assert.deepEqual(got.releases, changelog);
    assert.equal(got.markup, 0);
    await p.clean();
    await p.close();
  });

  test("hidden in uninstall mode and without releases", async () => {
    const cases = [
      { mode: "uninstall" },
      { changelog: [] },
      { changelog: undefined },
      { changelog: null },
    ];
    for (const info of cases) {
      const p = await openPage(env, { info: infoReply(info) });
      await p.ready();
      const hidden = await p.page.evaluate(() => {
        const news = document.getElementById("news");
        return news.hidden && getComputedStyle(news).display === "none";
      });
      assert.equal(hidden, true, JSON.stringify(info));
      await p.clean();
      await p.close();
    }
  });
});
