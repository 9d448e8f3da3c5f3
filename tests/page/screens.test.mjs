// Screenshots of the five screens in both themes, in Russian and in English, at the window's
// size, for review (build/page-screens/); every screen is also checked for console errors and
// policy violations, and for text that runs out of its place.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { SCREENS_DIR, infoReply, openPage, setup } from "./harness.mjs";

const env = setup();

const CHANGELOG = [
  {
    version: "0.6.54",
    items: [
      "Откат твиков работает и после крупного обновления Windows.",
      "Журнал изменений открывается быстрее.",
      "Исправлено зависание при проверке служб телеметрии.",
    ],
  },
  { version: "0.6.52", items: ["Добавлено отключение рекламы в меню «Пуск».", "Уточнены описания твиков."] },
  { version: "0.6.50", items: ["Сохранения реестра создаются перед каждым изменением."] },
];

// Brings the page to a screen; the clock is the test's. The screens are looked at at rest, so
// their motion is switched off.
const SCREENS = {
  welcome: { info: { installed: "0.6.40" }, go: async () => {} },
  options: {
    info: { installed: "0.6.40" },
    go: async (p) => {
      await p.page.click("#opts-toggle");
    },
  },
  // Every note, a long folder and the options open: the screen scrolls, shown at its top and at
  // its end.
  "options-notes": {
    info: { installed: "0.6.40", running: true, hasPayload: false, dir: "D:\\Games and Tools\\Utilities\\Vintrela" },
    go: async (p) => {
      await p.page.click("#opts-toggle");
    },
  },
  "options-notes-end": {
    info: { installed: "0.6.40", running: true, hasPayload: false, dir: "D:\\Games and Tools\\Utilities\\Vintrela" },
    go: async (p) => {
      await p.page.click("#opts-toggle");
      await p.settled();
      await p.page.focus("#desktop");
    },
  },
  confirm: { info: { mode: "uninstall" }, go: async () => {} },
  work: {
    info: {},
    go: async (p) => {
      await p.page.click("#go");
      await p.emit("progress", {
        file: "C:\\Program Files\\Vintrela\\tweaks\\privacy\\disable-advertising-id.reg",
        frac: 0.63,
        phase: "files",
      });
      await p.run(2000);
    },
  },
  done: {
    info: {},
    go: async (p) => {
      await p.page.click("#go");
      await p.emit("result", { dir: "C:\\Program Files\\Vintrela", ok: true });
      await p.runUntilScreen("s-done");
    },
  },
  error: {
    info: {},
    go: async (p) => {
      await p.page.click("#go");
      await p.emit("progress", { file: "", frac: 0.4, phase: "files" });
      await p.run(500);
      await p.emit("result", {
        msg: "Не удалось записать C:\\Program Files\\Vintrela\\Vintrela.exe: Процесс не может получить доступ к файлу, так как этот файл занят другим процессом. (os error 32)",
        ok: false,
      });
      await p.runUntilScreen("s-error");
    },
  },
  // An error text taller than its box scrolls inside it, with the theme's scrollbar.
  "error-long": {
    info: {},
    go: async (p) => {
      await p.page.click("#go");
      await p.emit("result", {
        msg: Array.from({ length: 14 }, (_, i) => `Не удалось удалить C:\\Program Files\\Vintrela\\modules\\m${i}.dll (os error 32)`).join("\n"),
        ok: false,
      });
      await p.runUntilScreen("s-error");
    },
  },
};

// All four at once: each has a page of its own.
describe("screenshots", { concurrency: 4 }, () => {
  fs.mkdirSync(SCREENS_DIR, { recursive: true });
  for (const lang of ["ru", "en"]) {
    for (const theme of ["dark", "light"]) {
      test(`${lang} ${theme}`, async () => {
        for (const [name, screen] of Object.entries(SCREENS)) {
          const p = await openPage(env, {
            motion: false,
            query: "?theme=" + theme,
            info: infoReply({ lang, changelog: CHANGELOG, ...screen.info }),
          });
          await p.ready();
          await p.run(60);
          await p.settled();
          await screen.go(p);
          await p.run(100);
          await p.page.mouse.move(600, 548); // no hover left on the button just pressed
          await p.settled(); // the screen's fade and rise, the options' opening
          await p.page.screenshot({ path: path.join(SCREENS_DIR, `${lang}-${theme}-${name}.png`) });

          // Nothing of the shown screen leaves the left column or spills out of its box.
          const overflow = await p.page.evaluate(() => {
            const screen = document.querySelector(".screen.show");
            const box = document.querySelector(".panel").getBoundingClientRect();
            // A screen taller than its place scrolls: below its end only the width counts.
            const scrolls = screen.scrollHeight > screen.clientHeight + 1;
            const out = [];
            for (const el of screen.querySelectorAll("*")) {
              const r = el.getBoundingClientRect();
              if (!r.width || getComputedStyle(el).visibility === "hidden") continue;
              if (r.right > box.right + 0.5 || (!scrolls && r.bottom > box.bottom + 0.5))
                out.push(el.id || el.className);
              const clipped = ["ellipsis"].includes(getComputedStyle(el).textOverflow);
              if (!clipped && el.scrollWidth > el.clientWidth + 1 && getComputedStyle(el).overflowX === "visible")
                out.push("wide:" + (el.id || el.className));
            }
            return out;
          });
          assert.deepEqual(overflow, [], `${lang} ${theme} ${name}`);
          await p.clean();
          await p.close();
        }
      });
    }
  }
});

describe("scrollbars", () => {
  test("every scrolling box takes the theme's scrollbar", async () => {
    const want = {
      dark: "rgba(255, 255, 255, 0.15) rgba(0, 0, 0, 0)",
      light: "rgba(0, 0, 0, 0.2) rgba(0, 0, 0, 0)",
    };
    for (const theme of ["dark", "light"]) {
      const p = await openPage(env, {
        motion: false,
        query: "?theme=" + theme,
        info: infoReply({ changelog: CHANGELOG }),
      });
      await p.ready();
      await p.run(60);
      await p.settled();
      await p.page.click("#go");
      await p.emit("result", { msg: "строка\n".repeat(40), ok: false });
      await p.runUntilScreen("s-error");
      const got = await p.page.evaluate(() =>
        ["err", "news-list", "s-welcome"].map((id) => {
          const el = document.getElementById(id);
          const cs = getComputedStyle(el);
          return [id, cs.scrollbarColor, cs.scrollbarWidth];
        })
      );
      assert.deepEqual(got, [
        ["err", want[theme], "thin"],
        ["news-list", want[theme], "thin"],
        ["s-welcome", want[theme], "thin"],
      ], theme);
      const err = await p.page.evaluate(() => {
        const el = document.getElementById("err");
        return el.scrollHeight > el.clientHeight;
      });
      assert.ok(err, "the error box scrolls");
      await p.clean();
      await p.close();
    }
  });
});
