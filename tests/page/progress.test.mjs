// A run as the page shows it: the start commands, the bar's timing rules, the phase and file
// lines, the done and error screens, and the passive runs that end the program by themselves.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { infoReply, openPage, setup } from "./harness.mjs";

const env = setup();

const MIN_MS = 1800;

// The start screen in place: a screen that is still moving in takes no pointer click.
async function started(opts = {}) {
  const p = await openPage(env, opts);
  await p.ready();
  await p.run(60);
  await p.settled();
  return p;
}

// Starts the run from the start screen's primary button, as the user does.
async function begin(p) {
  await p.page.click((await p.stage()) === "s-confirm" ? "#go-un" : "#go");
}

const state = (p) =>
  p.page.evaluate(() => ({
    pct: Number(document.getElementById("pct").textContent),
    width: document.getElementById("track").style.width,
    p: document.getElementById("app").style.getPropertyValue("--p"),
    busy: document.getElementById("app").classList.contains("busy"),
    stage: [...document.querySelectorAll(".screen.show")].map((s) => s.id).join(),
  }));

const screenAt = async (p, id) => (await p.log()).find((e) => e.what === "screen" && e.name === id);

describe("starting a run", () => {
  test("install: the progress screen first, then start_install with the folder and the switch", async () => {
    const p = await started({ info: infoReply({ desktop: false, lang: "en" }) });
    await p.page.click("#go");
    const [start] = await p.calls("start_install");
    assert.equal(start.screen, "s-work", "the progress screen is up before the command goes");
    assert.deepEqual(start.args, { dir: "C:\\Program Files\\Vintrela", desktop: false });
    const s = await state(p);
    assert.equal(s.busy, true);
    assert.equal(await p.text("#kicker"), "Installing");
    assert.equal(await p.page.evaluate(() => getComputedStyle(document.getElementById("btn-close")).visibility), "hidden");
    await p.clean();
    await p.close();
  });

  test("uninstall: start_uninstall with the purge switch", async () => {
    const p = await started({ info: infoReply({ mode: "uninstall", lang: "en" }) });
    await p.page.click(".toggle:has(#purge) span[data-t]");
    await p.page.click("#go-un");
    const [start] = await p.calls("start_uninstall");
    assert.deepEqual(start.args, { purge: true });
    assert.equal(await p.text("#kicker"), "Uninstalling");
    await p.clean();
    await p.close();
  });

  test("a second start while a run is in progress is ignored", async () => {
    const p = await started();
    await p.page.click("#go");
    // Space on the start button that still holds the focus would activate it again.
    await p.page.evaluate(() => document.getElementById("go").click());
    await p.page.keyboard.press("Space");
    await p.run(100);
    assert.equal((await p.calls("start_install")).length, 1);
    assert.equal((await state(p)).stage, "s-work");
    await p.clean();
    await p.close();
  });
});

describe("the bar", () => {
  test("a quick success: the done screen no sooner than 1,800 ms after the start, rising steadily", async () => {
    const p = await started();
    await p.page.click("#go");
    const [start] = await p.calls("start_install");
    await p.run(100);
    await p.emit("result", { dir: "C:\\Program Files\\Vintrela", ok: true });
    let previous = 0;
    for (let elapsed = 200; elapsed < MIN_MS; elapsed += 100) {
      await p.run(100);
      const s = await state(p);
      assert.equal(s.stage, "s-work", `still working at ${elapsed} ms`);
      assert.ok(s.pct >= previous, "never back");
      assert.ok(s.pct <= (elapsed * 100) / MIN_MS, `${s.pct}% at ${elapsed} ms is too fast`);
      // The bar waits for a reported fraction: nothing moves before the result at 100 ms.
      assert.ok(s.pct >= ((elapsed - 150) * 100) / MIN_MS - 1, `${s.pct}% at ${elapsed} ms is too slow`);
      previous = s.pct;
    }
    const done = await p.runUntilScreen("s-done");
    const s = await state(p);
    assert.equal(s.stage, "s-done");
    assert.equal(s.pct, 100);
    assert.equal(s.width, "100%");
    assert.equal(s.busy, false);
    // The bar counts from the last frame before the result, up to one frame (16 ms) earlier.
    assert.ok(done.t - start.t >= MIN_MS, `done after ${done.t - start.t} ms`);
    assert.ok(done.t - start.t >= 100 + MIN_MS - 16, `done after ${done.t - start.t} ms`);
    assert.ok(done.t - start.t <= 100 + MIN_MS + 40, `done after ${done.t - start.t} ms`);
    await p.clean();
    await p.close();
  });

  test("never past the reported fraction; above 1 counts as 1; smaller or null never moves it back", async () => {
    const p = await started();
    await p.page.click("#go");
    const steps = [
      [{ phase: "files", frac: 0.3, file: "" }, 30],
      [{ phase: "files", frac: 0.1, file: "" }, 30],
      [{ phase: "files", frac: null, file: "" }, 30],
      [{ phase: "files", frac: 0.55, file: "" }, 55],
      [{ phase: "registry", frac: 1.2, file: "" }, 100],
      [{ phase: "registry", frac: 0.2, file: "" }, 100],
    ];
    for (const [payload, want] of steps) {
      await p.emit("progress", payload);
      await p.run(3000);
      const s = await state(p);
      assert.equal(s.pct, want, JSON.stringify(payload));
      assert.equal(s.stage, "s-work", "no result, no done screen, even at 100 %");
    }
    // Resting at the end until the result comes; then the done screen in the next frame.
    await p.emit("result", { dir: "D:\\Vintrela", ok: true });
    await p.run(20);
    assert.equal((await state(p)).stage, "s-done");
    await p.clean();
    await p.close();
  });

  test("the glow follows the shown fraction with three decimals in install mode only", async () => {
    for (const [mode, want] of [
      ["install", "0.500"],
      ["uninstall", "0"],
    ]) {
      const p = await started({ info: infoReply({ mode }) });
      assert.equal((await state(p)).p, "0");
      await begin(p);
      await p.emit("progress", { phase: "files", frac: 0.5, file: "" });
      await p.run(2000);
      const s = await state(p);
      assert.equal(s.p, want, mode);
      assert.equal(s.width, "50%");
      await p.clean();
      await p.close();
    }
  });

  test("a frame after a long pause moves the bar by at most one second's share", async () => {
    const p = await started();
    await p.page.click("#go");
    await p.emit("progress", { phase: "files", frac: 1, file: "" });
    await p.run(20);
    const before = await state(p);
    // Ten seconds in one jump: the pending frame runs once, as after a minimised window.
    await p.page.clock.fastForward(10000);
    const after = await state(p);
    const moved = parseFloat(after.width) - parseFloat(before.width);
    assert.ok(moved > 0, "it moves");
    // The width is read back as CSS writes it, to six figures.
    assert.ok(moved <= (1000 / MIN_MS) * 100 + 1e-3, `moved ${moved}%`);
    await p.clean();
    await p.close();
  });
});

describe("the end of a run", () => {
  test("a failure shows the error screen in the next frame, with the text as received", async () => {
    const msg = "Не удалось записать Vintrela.exe: Отказано в доступе. (os error 5)\n<b>x</b>";
    const p = await started();
    await p.page.click("#go");
    await p.emit("progress", { phase: "files", frac: 0.8, file: "" });
    await p.run(300);
    const pct = (await state(p)).pct;
    await p.emit("result", { msg, ok: false });
    assert.equal((await state(p)).stage, "s-work", "not before a frame");
    await p.run(17);
    const s = await state(p);
    assert.equal(s.stage, "s-error");
    assert.equal(s.busy, false);
    assert.ok(s.pct <= pct + 2, "wherever the bar stands");
    assert.equal(await p.text("#err"), msg);
    assert.equal(await p.page.evaluate(() => document.querySelectorAll("#err *").length), 0);
    await p.clean();
    await p.close();
  });

  test("a failure without a text gives an empty error text", async () => {
    const p = await started();
    await p.page.click("#go");
    await p.emit("result", { ok: false });
    await p.run(17);
    assert.equal((await state(p)).stage, "s-error");
    assert.equal(await p.text("#err"), "");
    await p.clean();
    await p.close();
  });

  test("a refused start: the progress screen, then the error screen with the refusal", async () => {
    const cases = [
      ["install", "start_install", "Уже идёт"],
      ["uninstall", "start_uninstall", "Vintrela на этом компьютере не найдена"],
    ];
    for (const [mode, cmd, refusal] of cases) {
      const p = await started({ info: infoReply({ mode }), replies: { [cmd]: { error: refusal } } });
      await begin(p);
      assert.ok(await screenAt(p, "s-work"));
      await p.run(17);
      assert.equal((await state(p)).stage, "s-error");
      assert.equal(await p.text("#err"), refusal);
      assert.equal((await state(p)).busy, false);
      await p.clean();
      await p.close();
    }
  });

  test("after an install: done texts by the desktop switch, launch offered", async () => {
    for (const [desktop, text] of [
      [true, "Vintrela is installed. Shortcuts are in the Start menu and on the desktop."],
      [false, "Vintrela is installed. The shortcut is in the Start menu."],
    ]) {
      const p = await started({ info: infoReply({ lang: "en", desktop }) });
      await p.page.click("#go");
      await p.emit("result", { dir: "C:\\Program Files\\Vintrela", ok: true });
      await p.run(2000);
      assert.equal(await p.text("#done-title"), "Done");
      assert.equal(await p.text("#done-text"), text);
      assert.equal(await p.page.locator("#launch").isVisible(), true);
      await p.run(60);
      assert.equal(await p.page.evaluate(() => document.activeElement.id), "launch");
      await p.clean();
      await p.close();
    }
  });

  test("after an uninstall: title, text and the close button only", async () => {
    const p = await started({ info: infoReply({ mode: "uninstall", lang: "en" }) });
    await p.page.click("#go-un");
    await p.emit("progress", { phase: "remove", frac: 0.5, file: "" });
    await p.emit("result", { dir: "C:\\Program Files\\Vintrela", ok: true });
    await p.run(2000);
    assert.equal((await state(p)).stage, "s-done");
    assert.equal(await p.text("#done-title"), "Vintrela is uninstalled");
    assert.equal(await p.text("#done-text"), "If Windows starts acting up again, Vintrela is one download away.");
    const visible = await p.page.evaluate(() =>
      [...document.querySelectorAll("#s-done button")].filter((b) => b.offsetParent).map((b) => b.id)
    );
    assert.deepEqual(visible, ["done-close"]);
    await p.clean();
    await p.close();
  });
});

describe("phase and file lines", () => {
  test("the phase line by the phase's text, the key itself when it has none", async () => {
    const p = await started({ info: infoReply({ lang: "en" }) });
    await p.page.click("#go");
    const cases = [
      ["unpack", "Unpacking"],
      ["files", "Writing files"],
      ["links", "Shortcuts"],
      ["registry", "Registering in Windows"],
      ["remove", "Removing files"],
      ["data", "Log and backups"],
      ["foo", "ph_foo"],
    ];
    for (const [phase, want] of cases) {
      await p.emit("progress", { phase, frac: 0.1, file: "" });
      assert.equal(await p.text("#phase"), want, phase);
    }
    await p.clean();
    await p.close();
  });

  test("the file line shows the last component; an empty file keeps the last name", async () => {
    const p = await started();
    await p.page.click("#go");
    const cases = [
      ["tweaks\\a\\b.bat", "b.bat"],
      ["x/y.txt", "y.txt"],
      ["C:\\Program Files\\Vintrela\\modules/mixed\\последний.dll", "последний.dll"],
      ["plain.txt", "plain.txt"],
      ["", "plain.txt"],
      ["tweaks\\", ""],
    ];
    for (const [file, want] of cases) {
      await p.emit("progress", { phase: "files", frac: 0.4, file });
      assert.equal(await p.text("#file"), want, file);
    }
    await p.clean();
    await p.close();
  });
});

describe("passive runs", () => {
  const passive = (extra) => ({ info: infoReply({ passive: true, ...extra }) });

  test("an install starts at once with the reply's folder and switch", async () => {
    const p = await started(passive({ desktop: false }));
    const [start] = await p.calls("start_install");
    assert.deepEqual(start.args, { dir: "C:\\Program Files\\Vintrela", desktop: false });
    assert.equal((await state(p)).stage, "s-work");
    assert.equal(await screenAt(p, "s-welcome"), undefined, "the welcome screen is never shown");
    await p.clean();
    await p.close();
  });

  test("an install with relaunch: launch 1,400 ms after the done screen, then quit, also when refused", async () => {
    for (const launch of [{ value: null }, { error: "Не удалось запустить Vintrela: нет файла" }]) {
      const p = await started({ ...passive({ relaunch: true }), replies: { launch } });
      await p.emit("result", { dir: "E:\\Games\\Vintrela", ok: true });
      const done = await p.runUntilScreen("s-done");
      await p.runTo(done.t + 1390);
      assert.deepEqual(await p.calls("launch"), []);
      await p.run(30);
      const [call] = await p.calls("launch");
      assert.deepEqual(call.args, { dir: "E:\\Games\\Vintrela" });
      assert.ok(Math.abs(call.t - done.t - 1400) <= 1, `launch after ${call.t - done.t} ms`);
      const [quit] = await p.calls("quit");
      assert.ok(quit && quit.t >= call.t, JSON.stringify(launch));
      assert.equal((await state(p)).stage, "s-done", "a refused launch is not shown");
      await p.clean();
      await p.close();
    }
  });

  test("an install without relaunch: quit 1,400 ms after the done screen, no launch", async () => {
    const p = await started(passive({ relaunch: false }));
    await p.emit("result", { dir: "C:\\Program Files\\Vintrela", ok: true });
    await p.run(3500);
    const done = await screenAt(p, "s-done");
    const [quit] = await p.calls("quit");
    assert.ok(Math.abs(quit.t - done.t - 1400) <= 1);
    assert.deepEqual(await p.calls("launch"), []);
    await p.clean();
    await p.close();
  });

  test("an uninstall: quit 1,600 ms after the done screen", async () => {
    const p = await started(passive({ mode: "uninstall", purge: true, relaunch: true }));
    const [start] = await p.calls("start_uninstall");
    assert.deepEqual(start.args, { purge: true });
    await p.emit("result", { dir: "C:\\Program Files\\Vintrela", ok: true });
    const done = await p.runUntilScreen("s-done");
    await p.runTo(done.t + 1590);
    assert.deepEqual(await p.calls("quit"), []);
    await p.run(30);
    const [quit] = await p.calls("quit");
    assert.ok(Math.abs(quit.t - done.t - 1600) <= 1, `quit after ${quit.t - done.t} ms`);
    assert.deepEqual(await p.calls("launch"), []);
    await p.clean();
    await p.close();
  });

  test("a failed passive run stays on the error screen", async () => {
    for (const mode of ["install", "uninstall"]) {
      const p = await started(passive({ mode, relaunch: true }));
      await p.emit("result", { msg: "сбой", ok: false });
      await p.run(10000);
      assert.equal((await state(p)).stage, "s-error");
      assert.deepEqual(await p.calls("quit"), []);
      assert.deepEqual(await p.calls("launch"), []);
      await p.clean();
      await p.close();
    }
  });
});
