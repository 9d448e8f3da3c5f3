// The keyboard and every button: what ends the program and when it must not, the start keys,
// the folder picker, the options, the switches, the theme, retry and launch.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { infoReply, openPage, setup } from "./harness.mjs";

const env = setup();

// The start screen in place: a screen that is still moving in takes no pointer click.
async function started(opts = {}) {
  const p = await openPage(env, opts);
  await p.ready();
  await p.run(60);
  await p.settled();
  return p;
}

// Brings a page to one of its screens the way the user gets there.
async function onScreen(stage, opts = {}) {
  const mode =
    (opts.info && opts.info.mode) ||
    (stage === "confirm" || stage === "done-uninstall" ? "uninstall" : "install");
  const p = await started({ ...opts, info: infoReply({ mode, ...(opts.info || {}) }) });
  if (stage === "work" || stage === "done" || stage === "done-uninstall" || stage === "error") {
    await p.page.click(mode === "install" ? "#go" : "#go-un");
  }
  if (stage === "done" || stage === "done-uninstall") {
    await p.emit("result", { dir: "C:\\Program Files\\Vintrela", ok: true });
    await p.runUntilScreen("s-done");
  }
  if (stage === "error") {
    await p.emit("result", { msg: "сбой", ok: false });
    await p.runUntilScreen("s-error");
  }
  await p.run(60);
  await p.settled();
  return p;
}

const quits = async (p) => (await p.calls("quit")).length;
const isBusy = (p) => p.page.evaluate(() => document.getElementById("app").classList.contains("busy"));

describe("Escape", () => {
  test("ends the program on every screen but never while busy", async () => {
    const cases = [
      ["welcome", 1],
      ["confirm", 1],
      ["work", 0],
      ["done", 1],
      ["done-uninstall", 1],
      ["error", 1],
    ];
    for (const [stage, want] of cases) {
      const p = await onScreen(stage);
      await p.page.keyboard.press("Escape");
      assert.equal(await quits(p), want, stage);
      await p.clean();
      await p.close();
    }
  });
});

describe("Enter", () => {
  test("clicks the shown primary button unless the focus is on a button", async () => {
    const cases = [
      // screen, element to focus (none: the page itself), the commands it should send
      ["welcome", null, ["start_install"]],
      ["welcome", "#desktop", ["start_install"]],
      ["confirm", "#purge", ["start_uninstall"]],
      ["done", null, ["launch", "quit"]],
      ["done-uninstall", null, []],
      ["work", null, []],
    ];
    for (const [stage, focus, want] of cases) {
      const p = await onScreen(stage);
      await p.page.evaluate((sel) => {
        document.activeElement.blur();
        if (sel) {
          if (sel === "#desktop") document.getElementById("opts").classList.add("open");
          document.querySelector(sel).focus();
        }
      }, focus);
      const before = (await p.calls()).length;
      await p.page.keyboard.press("Enter");
      await p.run(20);
      const sent = (await p.calls()).slice(before).map((c) => c.name);
      assert.deepEqual(sent, want, `${stage} ${focus}`);
      await p.clean();
      await p.close();
    }
  });

  test("on a focused button activates that button only", async () => {
    const p = await onScreen("welcome");
    await p.page.focus("#opts-toggle");
    await p.page.keyboard.press("Enter");
    assert.equal(await p.page.getAttribute("#opts-toggle", "aria-expanded"), "true");
    assert.deepEqual(await p.calls("start_install"), []);
    await p.clean();
    await p.close();
  });

  test("on the error screen it returns to the start screen", async () => {
    const p = await onScreen("error");
    await p.page.evaluate(() => document.activeElement.blur());
    await p.page.keyboard.press("Enter");
    assert.equal(await p.stage(), "s-welcome");
    await p.clean();
    await p.close();
  });
});

describe("buttons", () => {
  test("the close buttons end the program, but do nothing while busy", async () => {
    const cases = [
      ["welcome", "#btn-close"],
      ["confirm", "#cancel"],
      ["confirm", "#btn-close"],
      ["done", "#done-close"],
      ["error", "#err-close"],
      ["error", "#btn-close"],
    ];
    for (const [stage, button] of cases) {
      const p = await onScreen(stage);
      await p.page.click(button);
      assert.equal(await quits(p), 1, `${stage} ${button}`);
      await p.clean();
      await p.close();
    }
    const p = await onScreen("work");
    assert.equal(await isBusy(p), true);
    for (const id of ["btn-close", "cancel", "done-close", "err-close"]) {
      await p.page.evaluate((i) => document.getElementById(i).click(), id);
    }
    assert.equal(await quits(p), 0);
    await p.clean();
    await p.close();
  });

  test("minimise asks the window, also while busy", async () => {
    const p = await onScreen("work");
    await p.page.click("#btn-min");
    const ops = (await p.log()).filter((e) => e.what === "window").map((e) => e.name);
    assert.deepEqual(ops, ["show", "minimize"]);
    await p.clean();
    await p.close();
  });

  test("the theme button flips the theme, any other value becoming light", async () => {
    const p = await onScreen("work", { query: "?theme=dark" });
    const theme = () => p.page.evaluate(() => document.documentElement.dataset.theme);
    await p.page.click("#btn-theme");
    assert.equal(await theme(), "light");
    await p.page.click("#btn-theme");
    assert.equal(await theme(), "dark");
    await p.page.evaluate(() => (document.documentElement.dataset.theme = "sepia"));
    await p.page.click("#btn-theme");
    assert.equal(await theme(), "light");
    await p.clean();
    await p.close();
  });

  test("options open and close, with aria-expanded following", async () => {
    const p = await onScreen("welcome");
    const state = () =>
      p.page.evaluate(() => [
        document.getElementById("opts").classList.contains("open"),
        document.getElementById("opts-toggle").getAttribute("aria-expanded"),
      ]);
    assert.deepEqual(await state(), [false, "false"]);
    await p.page.click("#opts-toggle");
    assert.deepEqual(await state(), [true, "true"]);
    await p.page.click("#opts-toggle");
    assert.deepEqual(await state(), [false, "false"]);
    await p.clean();
    await p.close();
  });

  test("a click on a switch's text flips it", async () => {
    const p = await onScreen("welcome");
    await p.page.click("#opts-toggle");
    await p.settled();
    const checked = () => p.page.evaluate(() => document.getElementById("desktop").checked);
    assert.equal(await checked(), true);
    await p.page.click('.toggle span[data-t="desktop"]');
    assert.equal(await checked(), false);
    await p.page.click(".toggle:has(#desktop) .sw");
    assert.equal(await checked(), true);
    await p.clean();
    await p.close();
  });

  test("change: a folder from the picker replaces the text and the tooltip; nothing else does", async () => {
    const cases = [
      [{ value: "D:\\Games\\Vintrela" }, "D:\\Games\\Vintrela"],
      [{ value: null }, "C:\\Program Files\\Vintrela"],
      [{ value: "" }, "C:\\Program Files\\Vintrela"],
      [{ error: "отказ" }, "C:\\Program Files\\Vintrela"],
    ];
    for (const [reply, want] of cases) {
      const p = await onScreen("welcome", { replies: { pick_dir: reply } });
      await p.page.click("#opts-toggle");
      await p.settled();
      await p.page.click("#change");
      await p.run(10);
      const [pick] = await p.calls("pick_dir");
      assert.deepEqual(pick.args, { current: "C:\\Program Files\\Vintrela" });
      const got = await p.page.evaluate(() => {
        const path = document.getElementById("path");
        return [path.textContent, path.title];
      });
      assert.deepEqual(got, [want, want], JSON.stringify(reply));
      assert.equal(await p.stage(), "s-welcome", "no error is shown");
      await p.clean();
      await p.close();
    }
  });

  test("retry returns to the start screen with the fields as they were", async () => {
    const p = await onScreen("welcome", { replies: { pick_dir: { value: "D:\\Games\\Vintrela" } } });
    await p.page.click("#opts-toggle");
    await p.settled();
    await p.page.click("#change");
    await p.run(10);
    await p.page.click('.toggle span[data-t="desktop"]');
    await p.page.click("#go");
    await p.emit("progress", { phase: "files", frac: 0.5, file: "a.txt" });
    await p.emit("result", { msg: "сбой", ok: false });
    await p.runUntilScreen("s-error");
    await p.run(60);
    await p.settled();
    await p.page.click("#retry");
    assert.equal(await p.stage(), "s-welcome");
    assert.equal(await p.page.evaluate(() => document.getElementById("app").style.getPropertyValue("--p")), "0");
    assert.equal(await p.text("#path"), "D:\\Games\\Vintrela");
    assert.equal(await p.page.isChecked("#desktop"), false);
    assert.equal((await p.calls("start_install")).length, 1, "nothing is restarted");
    await p.run(400);
    await p.settled();
    await p.page.click("#go");
    const second = (await p.calls("start_install"))[1];
    assert.deepEqual(second.args, { dir: "D:\\Games\\Vintrela", desktop: false });
    await p.clean();
    await p.close();
  });

  test("retry in uninstall mode returns to the confirm screen", async () => {
    const p = await onScreen("error", { info: { mode: "uninstall" } });
    await p.page.click("#retry");
    assert.equal(await p.stage(), "s-confirm");
    await p.clean();
    await p.close();
  });

  test("launch: quit after success; the error screen with the refusal otherwise", async () => {
    const ok = await onScreen("done", { replies: { launch: { value: null } } });
    await ok.page.click("#launch");
    await ok.run(10);
    const [launch] = await ok.calls("launch");
    assert.deepEqual(launch.args, { dir: "C:\\Program Files\\Vintrela" });
    assert.equal(await quits(ok), 1);
    await ok.clean();
    await ok.close();

    const refusal = "Не удалось запустить Vintrela: Не найден указанный файл. (os error 2)";
    const no = await onScreen("done", { replies: { launch: { error: refusal } } });
    await no.page.click("#launch");
    await no.run(20);
    assert.equal(await no.stage(), "s-error");
    assert.equal(await no.text("#err"), refusal);
    assert.equal(await quits(no), 0);
    await no.clean();
    await no.close();
  });
});

describe("focus and menus", () => {
  test("Tab never reaches the title-bar buttons", async () => {
    const p = await onScreen("welcome");
    await p.page.click("#opts-toggle");
    await p.settled();
    const seen = new Set();
    for (let i = 0; i < 12; i++) {
      await p.page.keyboard.press("Tab");
      seen.add(await p.page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
    }
    for (const id of ["btn-theme", "btn-min", "btn-close"]) assert.ok(!seen.has(id), id);
    assert.ok(seen.has("go") && seen.has("change") && seen.has("desktop"), [...seen].join());
    await p.clean();
    await p.close();
  });

  test("the context menu never opens", async () => {
    const p = await onScreen("welcome");
    const prevented = await p.page.evaluate(() => {
      const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      document.getElementById("path").dispatchEvent(e);
      return e.defaultPrevented;
    });
    assert.equal(prevented, true);
    await p.clean();
    await p.close();
  });
});

describe("double clicks", () => {
  test("a command waiting for its answer is not sent again", async () => {
    const cases = [
      // screen, how the user acts twice, the command, what it takes to see the button
      ["welcome", (p) => p.page.dblclick("#change"), "pick_dir", true],
      ["done", (p) => p.page.dblclick("#launch"), "launch", false],
      ["welcome", (p) => p.page.dblclick("#btn-close"), "quit", false],
      ["error", (p) => p.page.dblclick("#err-close"), "quit", false],
      ["welcome", async (p) => {
        await p.page.keyboard.press("Escape");
        await p.page.keyboard.press("Escape");
      }, "quit", false],
    ];
    for (const [stage, twice, cmd, options] of cases) {
      const p = await onScreen(stage, { replies: { [cmd]: { hold: true } } });
      if (options) await p.page.click("#opts-toggle");
      await p.settled();
      await twice(p);
      await p.run(20);
      assert.equal((await p.calls(cmd)).length, 1, `${stage} ${cmd}`);
      await p.clean();
      await p.close();
    }
  });

  test("Change asks again once the picker has answered", async () => {
    for (const outcome of [{ value: "D:\\Vintrela" }, { value: null }, { error: "отказ" }]) {
      const p = await onScreen("welcome", { replies: { pick_dir: { hold: true } } });
      await p.page.click("#opts-toggle");
      await p.settled();
      await p.page.click("#change");
      await p.answer("pick_dir", outcome);
      await p.run(10);
      await p.page.click("#change");
      assert.equal((await p.calls("pick_dir")).length, 2, JSON.stringify(outcome));
      await p.clean();
      await p.close();
    }
  });

  test("launch: once answered, never again; after a refusal the error screen, launch not resent", async () => {
    const ok = await onScreen("done", { replies: { launch: { hold: true }, quit: { hold: true } } });
    await ok.settled();
    await ok.page.click("#launch");
    await ok.answer("launch", { value: null });
    await ok.run(10);
    // The program is ending: a late second click starts nothing.
    await ok.page.evaluate(() => document.getElementById("launch").click());
    await ok.page.keyboard.press("Enter");
    await ok.run(10);
    assert.equal((await ok.calls("launch")).length, 1);
    assert.equal((await ok.calls("quit")).length, 1);
    await ok.clean();
    await ok.close();

    const no = await onScreen("done", { replies: { launch: { hold: true } } });
    await no.settled();
    await no.page.dblclick("#launch");
    await no.answer("launch", { error: "нет файла" });
    await no.run(20);
    assert.equal(await no.stage(), "s-error");
    assert.equal((await no.calls("launch")).length, 1);
    await no.clean();
    await no.close();
  });

  test("a start button takes no click before its screen is in place", async () => {
    // Five lines of error text put "Try again" where the start button moves in.
    const msg = ["первая", "вторая", "третья", "четвёртая", "пятая"].join("\n");
    const p = await onScreen("welcome");
    await p.page.click("#go");
    await p.emit("result", { msg, ok: false });
    await p.runUntilScreen("s-error");
    await p.run(60);
    await p.settled();
    const overlap = await p.page.evaluate(() => {
      const r = document.getElementById("retry").getBoundingClientRect();
      const g = document.getElementById("go").getBoundingClientRect();
      const x = (r.left + r.right) / 2;
      const y = (r.top + r.bottom) / 2;
      return x > g.left && x < g.right && y > g.top && y < g.bottom;
    });
    assert.ok(overlap, "the fixture puts the start button under Try again");

    await p.page.dblclick("#retry");
    await p.run(100);
    assert.equal(await p.stage(), "s-welcome");
    assert.equal((await p.calls("start_install")).length, 1, "no new install from the second click");

    // Once in place, a click starts as always.
    await p.settled();
    await p.page.click("#go");
    assert.equal((await p.calls("start_install")).length, 2);
    await p.clean();
    await p.close();
  });
});
