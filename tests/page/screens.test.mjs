// Screenshots of the five screens in both themes, in Russian and in English, at the window's
// size, for review (build/page-screens/); every screen is also checked for console errors and
// policy violations, and for text that runs out of its place.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { describe, test } from "node:test";
import { SCREENS_DIR, infoReply, openPage, setup, sleep } from "./harness.mjs";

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

// Brings the page to a screen; the clock is the test's, the motion settles in real time.
const SCREENS = {
  welcome: { info: { installed: "0.6.40" }, go: async () => {} },
  options: {
    info: { installed: "0.6.40" },
    go: async (p) => {
      await p.page.click("#opts-toggle");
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
};

describe("screenshots", () => {
  fs.mkdirSync(SCREENS_DIR, { recursive: true });
  for (const lang of ["ru", "en"]) {
    for (const theme of ["dark", "light"]) {
      test(`${lang} ${theme}`, async () => {
        for (const [name, screen] of Object.entries(SCREENS)) {
          const p = await openPage(env, {
            query: "?theme=" + theme,
            info: infoReply({ lang, changelog: CHANGELOG, ...screen.info }),
          });
          await p.ready();
          await p.run(60);
          await screen.go(p);
          await p.run(100);
          await p.page.mouse.move(600, 548); // no hover left on the button just pressed
          await sleep(900); // the screen's fade and rise, the options' opening
          await p.page.screenshot({ path: path.join(SCREENS_DIR, `${lang}-${theme}-${name}.png`) });

          // Nothing of the shown screen leaves the left column or spills out of its box.
          const overflow = await p.page.evaluate(() => {
            const screen = document.querySelector(".screen.show");
            const box = document.querySelector(".panel").getBoundingClientRect();
            const out = [];
            for (const el of screen.querySelectorAll("*")) {
              const r = el.getBoundingClientRect();
              if (!r.width || getComputedStyle(el).visibility === "hidden") continue;
              if (r.right > box.right + 0.5 || r.bottom > box.bottom + 0.5) out.push(el.id || el.className);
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
