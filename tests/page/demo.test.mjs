// The page without the shell's bridge, as opened in an ordinary browser to review its look: the
// sample reply shaped by the query, the simulated run, and quit as a reload.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { openPage, setup } from "./harness.mjs";

const env = setup();

async function demo(query = "") {
  const p = await openPage(env, { shell: false, query });
  await p.ready();
  await p.run(60);
  await p.settled(); // a screen that is still moving in takes no pointer click
  return p;
}

describe("demo mode", () => {
  test("the sample reply: version, folder, footer, news, Russian", async () => {
    const p = await demo();
    const got = await p.page.evaluate(() => ({
      lang: document.documentElement.lang,
      ver: document.getElementById("ver").textContent,
      go: document.getElementById("go").textContent,
      noteHidden: document.getElementById("note").hidden,
      path: document.getElementById("path").textContent,
      need: document.getElementById("need").textContent,
      desktop: document.getElementById("desktop").checked,
      purge: document.getElementById("purge").checked,
      releases: [...document.querySelectorAll(".rel")].map((r) => [
        r.querySelector(".rel-ver").textContent,
        r.querySelectorAll("li").length,
      ]),
    }));
    assert.deepEqual(got, {
      lang: "ru",
      ver: "версия 0.6.44",
      go: "Установить",
      noteHidden: true,
      path: "C:\\Program Files\\Vintrela",
      need: "Займёт 37 МБ",
      desktop: true,
      purge: false,
      releases: [
        ["0.6.44", 3],
        ["0.6.42", 3],
      ],
    });
    assert.equal(await p.stage(), "s-welcome");
    await p.clean();
    await p.close();
  });

  test("the query shapes the sample reply", async () => {
    const cases = [
      ["?mode=uninstall", { stage: "s-confirm", app: "mode-uninstall ready" }],
      ["?mode=", { stage: "s-welcome", app: "mode-install ready" }],
      ["?installed=0.6.40&lang=en", { go: "Update", note: "Version 0.6.40 is installed — it will be updated to 0.6.44. The log and backups stay." }],
      ["?installed", { go: "Переустановить", note: "" }],
      ["?installed=0.7&running&lang=de", { go: "Trotzdem installieren", lang: "de" }],
      ["?running&lang=", { note: "Vintrela сейчас открыта — перед установкой она закроется.", lang: "ru" }],
      ["?lang=fr", { go: "Install", lang: "en" }],
      ["?theme=light", { theme: "light" }],
    ];
    for (const [query, want] of cases) {
      const p = await demo(query);
      const got = await p.page.evaluate(() => ({
        stage: [...document.querySelectorAll(".screen.show")].map((s) => s.id).join(),
        app: document.getElementById("app").className,
        go: document.getElementById("go").textContent,
        note: document.getElementById("note").textContent,
        lang: document.documentElement.lang,
        theme: document.documentElement.dataset.theme,
      }));
      for (const key of Object.keys(want)) assert.equal(got[key], want[key], `${query} ${key}`);
      await p.clean();
      await p.close();
    }
  });

  test("a simulated install goes through its phases to the done screen", async () => {
    const p = await demo("?lang=en");
    await p.page.click("#go");
    const seen = [];
    for (let i = 0; i < 32; i++) {
      await p.run(45);
      seen.push([await p.text("#phase"), await p.text("#file")]);
    }
    const phases = [...new Set(seen.map(([phase]) => phase))];
    assert.deepEqual(phases, ["Unpacking", "Writing files", "Shortcuts", "Registering in Windows"]);
    const files = seen.filter(([phase]) => phase === "Writing files").map(([, file]) => file);
    assert.ok(files.length > 3);
    for (const f of files) assert.match(f, /^[^\\/]*\d+[^\\/]*$/, "the file name alone, with its number");
    await p.runUntilScreen("s-done");
    assert.equal(await p.text("#done-title"), "Done");
    // The window operations have nothing to act on and fail quietly.
    await p.page.click("#btn-min");
    await p.clean();
    await p.close();
  });

  test("a simulated run with fail stops past 60 % on the error screen", async () => {
    const p = await demo("?fail");
    const clicked = await p.page.evaluate(() => performance.now());
    await p.page.click("#go");
    const error = await p.runUntilScreen("s-error");
    // The failure comes after 18 steps of 45 ms of the page's clock; the bar would take longer.
    // Measured on the page's clock, which only the test moves, so load cannot stretch it.
    assert.ok(error.t - clicked < 1000, `it does not wait for the bar: ${error.t - clicked} ms`);
    assert.equal(await p.text("#err"), "Не удалось записать Vintrela.exe: Отказано в доступе. (os error 5)");
    assert.ok(Number(await p.text("#pct")) <= 63);
    await p.clean();
    await p.close();
  });

  test("a simulated uninstall names its two phases", async () => {
    const p = await demo("?mode=uninstall&lang=en");
    await p.page.click("#go-un");
    const phases = new Set();
    for (let i = 0; i < 32; i++) {
      await p.run(45);
      phases.add(await p.text("#phase"));
    }
    assert.deepEqual([...phases], ["Removing files", "Registering in Windows"]);
    await p.runUntilScreen("s-done");
    assert.equal(await p.text("#done-title"), "Vintrela is uninstalled");
    await p.clean();
    await p.close();
  });

  test("quit reloads the page; a passive demo run ends that way by itself", async () => {
    const p = await demo();
    const reload = p.page.waitForEvent("domcontentloaded");
    await p.page.keyboard.press("Escape");
    await reload;
    await p.clean();
    await p.close();

    const q = await demo("?passive");
    assert.equal(await q.stage(), "s-work");
    let reloaded = false;
    q.page.on("domcontentloaded", () => (reloaded = true));
    const done = await q.runUntilScreen("s-done");
    await q.runTo(done.t + 1390);
    assert.equal(reloaded, false);
    const reload2 = q.page.waitForEvent("domcontentloaded");
    await q.run(30);
    await reload2;
    assert.equal(reloaded, true);
    await q.clean();
    await q.close();
  });
});
