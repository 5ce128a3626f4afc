// Page tests in a real browser: Debian's chromium, headless, driven by puppeteer-core.
// Builds an embedded ERP and a Veltrano simulator, starts veltrano-server from an empty folder,
// lets an expense document fail, then, as an operator would: calls a method on the invoker page
// (login asked for by the page, no browser prompt), filters the integration log page, opens the
// failed row's XML, fixes the ERP, presses Reprocess and sees the row no longer needing attention;
// then runs every method once and reads the flows dashboard (figures and charts, no request
// leaving the server), lets three more expense documents fail, fixes the ERP and reprocesses
// them in bulk from the dashboard. Then a page of another site, opened in a browser that holds
// the login, tries to run a method every way a page can: nothing runs.
//
//   node pages_test.js <veltrano-server> <veltrano-sim>     (exit 77 = skipped)
// VELTRANO_SCREENSHOTS=<folder> keeps screenshots of the pages there.
"use strict";
const { spawn, execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");
const net = require("net");
const http = require("http");

const [serverBin, simBin] = process.argv.slice(2).map((p) => path.resolve(p));
const chromiumPath = "/usr/bin/chromium";
let puppeteer;
try {
  puppeteer = require("puppeteer-core");
} catch (e) {
  console.log("SKIP: puppeteer-core is not installed (scripts/install-deps installs it)");
  process.exit(77);
}
if (!fs.existsSync(chromiumPath)) {
  console.log("SKIP: " + chromiumPath + " is not installed (scripts/install-deps installs it)");
  process.exit(77);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "veltrano-browser-"));
const children = [];
let browser = null;
let failures = 0;

function check(condition, what) {
  if (condition) {
    console.log("ok   " + what);
  } else {
    failures++;
    console.log("FAIL " + what);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const port = s.address().port;
      s.close(() => resolve(port));
    });
    s.on("error", reject);
  });
}

function start(bin, args, options) {
  const child = spawn(bin, args, Object.assign({ stdio: ["ignore", "pipe", "pipe"] }, options));
  children.push(child);
  let output = "";
  child.stdout.on("data", (d) => { output += d; });
  child.stderr.on("data", (d) => { output += d; });
  child.output = () => output;
  return child;
}

async function waitFor(what, probe, ms = 10000) {
  const until = Date.now() + ms;
  for (;;) {
    try {
      const v = await probe();
      if (v) return v;
    } catch (e) { /* not yet */ }
    if (Date.now() > until) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function main() {
  const config = path.join(work, "config.ini");
  const run = (args, input) => execFileSync(serverBin, args.concat(["--config", config]), { input, encoding: "utf8", stdio: "pipe" });

  // The ERP with the demo data; expense document 3001 names account 31107, not set up yet.
  execFileSync(serverBin, ["--init-erp", path.join(work, "erp"), "--demo"]);
  const scenario = {
    auth: { user: "veltrano", password: "veltrano" },
    queue: [{ idTransacao: 2001, idEvento: 6065, status: 1, tipoTransacao: 1, pkNumber01: 3001,
              dataTransacao: "2026-12-01T08:00:00" }],
    documents: { getDespesas: [{ idSp: 9001, numAdiantamento: 3001, codArea: "3", numDocumento: "INV-2026-0077",
      dtEmissao: "2026-12-01T10:30:00", dataVencimento: "2026-12-20T15:00:00",
      esAdiantDespesasDetalhesCollection: [{ seqAdiantamento: 1, valorPrevisto: "10", atribFlexVcString2: "4501",
                                            atribFlexVcString1: "31107" }] }] },
  };
  fs.writeFileSync(path.join(work, "scenario.json"), JSON.stringify(scenario));
  const sim = start(simBin, ["--port", "0", "--host", "127.0.0.1", "--scenario", path.join(work, "scenario.json")]);
  const simPort = await waitFor("the simulator", () => {
    const m = /listening on (\d+)/.exec(sim.output());
    return m && Number(m[1]);
  });

  const port = await freePort();
  fs.writeFileSync(config, "[Server]\nPort=" + port + "\nDatabase=sqlite:" + path.join(work, "erp") +
                   "\nUser=arven\nLogLevel=warn\n");
  run(["--set-rest-login", "operador"], "s3nha-forte-2026\n");
  run(["--query", "UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = 'http://127.0.0.1:" + simPort + "/' WHERE NOME = 'VELTRANO'"]);

  // The server, started from an empty folder with its own home.
  const empty = path.join(work, "empty"), home = path.join(work, "home");
  fs.mkdirSync(empty);
  fs.mkdirSync(home);
  const env = Object.assign({}, process.env, { HOME: home });
  delete env.XDG_CACHE_HOME;
  delete env.STATE_DIRECTORY;
  const server = start(serverBin, ["--headless", "--config", config], { cwd: empty, env });
  const base = "http://127.0.0.1:" + port;
  await waitFor("the server", async () => (await fetch(base + "/health")).status === 200);

  // The expense document fails: account 31107 is not in the ERP.
  const auth = "Basic " + Buffer.from("operador:s3nha-forte-2026").toString("base64");
  const first = await (await fetch(base + "/datasnap/rest/TSMVeltrano/updateDespesas/",
                                   { headers: { Authorization: auth } })).json();
  check(/Falha ao integrar/.test(first.result[0]), "the first run of updateDespesas fails");

  browser = await puppeteer.launch({
    executablePath: chromiumPath,
    headless: true,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
           "--disable-component-update", "--disable-sync", "--no-first-run",
           "--user-data-dir=" + path.join(work, "chromium-profile")],
  });
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  const challenged = [];
  page.on("response", (r) => {
    if (r.headers()["www-authenticate"]) challenged.push(r.url());
  });
  const shots = process.env.VELTRANO_SCREENSHOTS;
  const shot = async (name) => {
    if (!shots) return;
    fs.mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, name + ".png"), fullPage: true });
  };

  // ---- the invoker page -----------------------------------------------------------------
  await page.goto(base + "/ServerFunctionInvoker", { waitUntil: "load" });
  const form = 'form[data-method="updateAtualiza_Processo"]';
  await page.click(form + " button");
  const noLogin = await page.$eval(form + " output", (o) => o.textContent);
  check(/Enter the REST user and password/.test(noLogin), "a call without the login asks for it on the page");
  await page.type("#login-user", "operador");
  await page.type("#login-password", "s3nha-forte-2026");
  await page.type(form + ' input[name="AIdTransacao"]', "1");
  await page.click(form + " button");
  await page.waitForFunction((f) => /HTTP/.test(document.querySelector(f + " .http-status").textContent), {}, form);
  const answer = await page.$eval(form, (f) => ({
    status: f.querySelector(".http-status").textContent, text: f.querySelector("output").textContent }));
  check(answer.status === "HTTP 200" && answer.text === "(empty text)", "the invoker shows the answer with its status: " +
        JSON.stringify(answer));
  // Every method of this build has its flow: none is marked as not available.
  const notAvailable = await page.$$eval("form[data-method]", (forms) =>
    forms.filter((f) => /Not available in this build/.test(f.textContent)).map((f) => f.dataset.method));
  check(notAvailable.length === 0, "no built method is marked as not available: " + JSON.stringify(notAvailable));
  const meaning = await page.$eval('form[data-method="updateProduto"]', (f) => f.textContent);
  check(/initial load/.test(meaning), "the arguments say what they mean");
  await shot("invoker");

  // ---- the integration log page -----------------------------------------------------------
  await page.goto(base + "/Integracoes", { waitUntil: "load" });
  await page.type("#login-user", "operador");
  await page.type("#login-password", "s3nha-forte-2026");
  await page.type("#f-fluxo", "Despesas");
  await page.click("#f-pendentes");
  await page.click("#search");
  await page.waitForFunction(() => document.querySelectorAll("#log tbody tr").length > 0);
  const rows = await page.$$eval("#log tbody tr", (trs) => trs.map((tr) => ({
    id: tr.dataset.id, text: tr.textContent, reprocess: !!tr.querySelector("button.reprocess") })));
  check(rows.length === 1 && /Falha na Execução/.test(rows[0].text) && rows[0].reprocess,
        "the filtered log shows the failed document with a Reprocess button");
  const failedId = rows[0].id;

  await page.click('#log tbody tr[data-id="' + failedId + '"] button.show-xml');
  await page.waitForSelector("pre.xml-request");
  const xml = await page.$eval("pre.xml-request", (p) => ({ text: p.textContent, elements: p.children.length }));
  check(/<soap|<SOAP|Envelope/.test(xml.text) && xml.elements === 0, "the row's XML is shown as text, indented");
  await shot("integracoes-failed");

  // The ERP is fixed, then the operator presses Reprocess.
  run(["--query", "INSERT INTO ARVEN_FIS.CONTA_CONTABIL (CODIGO_CONTA_CONTABIL, CODIGO_EMPRESA, CONTA, " +
                  "POSSUI_CENTRO_CUSTO) VALUES (5107, 1, 31107, 0)"]);
  const row = '#log tbody tr[data-id="' + failedId + '"]';
  await page.click(row + " button.reprocess");
  await page.waitForFunction((r) => /HTTP/.test(document.querySelector(r + " .answer").textContent), { timeout: 20000 }, row);
  const reprocessed = await page.$eval(row + " .answer", (s) => s.textContent);
  check(reprocessed === "HTTP 200: Integração dos dados realizada com sucesso!", "Reprocess integrates the document: " +
        reprocessed);
  await shot("integracoes-reprocessed");

  await page.click("#search");
  await page.waitForFunction(() => /row\(s\)/.test(document.getElementById("status").textContent));
  const open = await page.$$eval("#log tbody tr", (trs) => trs.map((tr) => tr.dataset.id));
  check(!open.includes(failedId), "the row no longer needs attention");
  await page.click("#f-pendentes");
  await page.click("#search");
  await page.waitForFunction((id) => !!document.querySelector('#log tbody tr[data-id="' + id + '"]'), {}, failedId);
  const all = await page.$$eval("#log tbody tr", (trs) => trs.map((tr) => tr.textContent));
  check(/Executado/.test(all[0]), "the newest row of the flow is the integration");
  await shot("integracoes-all");

  // ---- the flows dashboard, after every method has run once ----------------------------------
  const table = await (await fetch(base + "/js/serverfunctions.js")).text();
  const names = JSON.parse(/methods: (\[.*\]),\n/.exec(table)[1]).map((m) => m.name);
  check(names.length === 19, "the method table has 19 methods: " + names.length);
  for (const name of names) {
    const r = await fetch(base + "/datasnap/rest/TSMVeltrano/" + name + "/", { headers: { Authorization: auth } });
    check(r.status < 500, name + " answers: HTTP " + r.status);
  }
  const outside = [];
  page.on("request", (r) => { if (!r.url().startsWith(base) && !r.url().startsWith("data:")) outside.push(r.url()); });
  await page.goto(base + "/", { waitUntil: "load" });
  const firstLink = await page.$eval("a", (a) => a.getAttribute("href"));
  check(firstLink === "/Fluxos", "the home page links the dashboard first: " + firstLink);
  await page.goto(base + "/Fluxos", { waitUntil: "load" });
  await page.type("#login-user", "operador");
  await page.type("#login-password", "s3nha-forte-2026");
  const readDashboard = async () => {
    await page.click("#load");
    await page.waitForFunction(() => /^As of /.test(document.getElementById("status").textContent));
    return page.$$eval("#flows tbody tr", (trs) => trs.map((tr) => ({
      method: tr.dataset.method,
      lastRun: tr.children[1].textContent,
      pending: Number(tr.querySelector(".pending").textContent),
      documents: Number(tr.querySelector(".documents").textContent),
      failures: Number(tr.querySelector(".failures").textContent),
      bars: tr.querySelectorAll("svg.chart rect.doc").length,
      failureBars: tr.querySelectorAll("svg.chart rect.fail").length,
      bulk: !!tr.querySelector("button.bulk-reprocess") })));
  };
  let flows = await readDashboard();
  check(JSON.stringify(flows.map((f) => f.method)) === JSON.stringify(names), "the dashboard lists every method in order");
  check(flows.every((f) => /HTTP \d{3}/.test(f.lastRun)), "every method shows its last run with its status: " +
        JSON.stringify(flows.filter((f) => !/HTTP/.test(f.lastRun)).map((f) => f.method)));
  const despesas = flows.find((f) => f.method === "updateDespesas");
  check(despesas.documents >= 2 && despesas.failures >= 1 && despesas.pending === 0,
        "the expense flow shows its documents and failures of the last 24 h: " + JSON.stringify(despesas));
  check(despesas.bars >= 1 && despesas.failureBars >= 1, "a chart is drawn for the expense flow: " + JSON.stringify(despesas));
  const produto = flows.find((f) => f.method === "updateProduto");
  check(produto.documents > 0 && produto.bars >= 1, "a chart is drawn for the product flow: " + JSON.stringify(produto));
  const idle = flows.find((f) => f.method === "updateAtualiza_Processo");
  check(idle.documents === 0 && idle.bars === 0, "a flow without documents draws no bars");
  await shot("fluxos");

  // ---- bulk reprocess: three expense documents fail, the ERP is fixed, one button -------------
  // (a second simulator plays Veltrano with three new entries; their documents belong to the
  // demo invoice INV-2026-0077 and name account 31108, not set up yet)
  const scenario2 = {
    auth: { user: "veltrano", password: "veltrano" },
    queue: [3002, 3003, 3004].map((n, i) => ({ idTransacao: 2002 + i, idEvento: 6065, status: 1, tipoTransacao: 1,
                                               pkNumber01: n, dataTransacao: "2026-12-02T08:00:00" })),
    documents: { getDespesas: [3002, 3003, 3004].map((n, i) => ({ idSp: 9002 + i, numAdiantamento: n, codArea: "3",
      numDocumento: "INV-2026-0077", dtEmissao: "2026-12-02T10:30:00", dataVencimento: "2026-12-21T15:00:00",
      esAdiantDespesasDetalhesCollection: [{ seqAdiantamento: 1, valorPrevisto: String(20 + i), atribFlexVcString2: "4501",
                                            atribFlexVcString1: "31108" }] })) },
  };
  fs.writeFileSync(path.join(work, "scenario2.json"), JSON.stringify(scenario2));
  const sim2 = start(simBin, ["--port", "0", "--host", "127.0.0.1", "--scenario", path.join(work, "scenario2.json")]);
  const sim2Port = await waitFor("the second simulator", () => {
    const m = /listening on (\d+)/.exec(sim2.output());
    return m && Number(m[1]);
  });
  run(["--query", "UPDATE ARVEN_MAT.INTEGRACAO_API SET URL = 'http://127.0.0.1:" + sim2Port + "/' WHERE NOME = 'VELTRANO'"]);
  const second = await (await fetch(base + "/datasnap/rest/TSMVeltrano/updateDespesas/",
                                    { headers: { Authorization: auth } })).json();
  const threeFailed = /Falha ao integrar/.test(second.result[0]);
  check(threeFailed, "three more expense documents fail (account 31108 missing)" + (threeFailed ? "" : ": " +
        second.result[0] + "\n" + run(["--query", "SELECT ID_INTEGRACAO_LOG, ID_INTEGRACAO_RECURSO, CHAVE, SITUACAO, " +
        "MENSAGEM_RETORNO FROM ARVEN_MAT.INTEGRACAO_LOG WHERE ID_INTEGRACAO_LOG > (SELECT MAX(ID_INTEGRACAO_LOG) - 6 " +
        "FROM ARVEN_MAT.INTEGRACAO_LOG)"])));
  run(["--query", "INSERT INTO ARVEN_FIS.CONTA_CONTABIL (CODIGO_CONTA_CONTABIL, CODIGO_EMPRESA, CONTA, " +
                  "POSSUI_CENTRO_CUSTO) VALUES (5108, 1, 31108, 0)"]);
  flows = await readDashboard();
  const failing = flows.find((f) => f.method === "updateDespesas");
  check(failing.pending === 3 && failing.bulk, "the dashboard shows 3 rows needing attention with a bulk button: " +
        JSON.stringify(failing));
  const integrations = () => Number(run(["--query", "SELECT COUNT(*) N FROM ARVEN_MAT.INTEGRACAO_LOG L, " +
    "ARVEN_MAT.INTEGRACAO_RECURSO R WHERE R.ID_INTEGRACAO_RECURSO = L.ID_INTEGRACAO_RECURSO AND " +
    "R.NOME_RECURSO = 'DESPESAS' AND L.SITUACAO = 'Executado'"]).split("\n")[1]);
  const before = integrations();
  await page.click('#flows tr[data-method="updateDespesas"] button.bulk-reprocess');
  await page.waitForFunction(() => !!document.querySelector('#flows tr[data-method="updateDespesas"] .summary'),
                             { timeout: 60000 });
  const summary = await page.$eval('#flows tr[data-method="updateDespesas"] .summary', (s) => ({
    text: s.textContent, integrated: s.dataset.integrated, failing: s.dataset.failing }));
  check(summary.integrated === "3" && summary.failing === "0" && /3 integrated, 0 still failing/.test(summary.text),
        "bulk reprocess ends with 3 integrated: " + JSON.stringify(summary));
  await shot("fluxos-bulk");
  flows = await readDashboard();
  const cleared = flows.find((f) => f.method === "updateDespesas");
  check(cleared.pending === 0 && !cleared.bulk, "their rows no longer need attention: " + JSON.stringify(cleared));
  const after = integrations();
  check(after - before === 3, "the log holds one integration per document: " + before + " -> " + after);
  check(outside.length === 0, "the dashboard made no request outside the server: " + outside.join(", "));

  // ---- a page of another site ------------------------------------------------------------
  // Served from "localhost", another site than "127.0.0.1"; the browser answers the server's
  // login prompt by itself (as one that kept the operator's login would).
  const target = base + "/datasnap/rest/TSMVeltrano/updateDespesas/";
  const evilPage = "<!doctype html><title>other site</title><body><form id=f method=GET action='" + target +
    "' target=sink></form><iframe name=sink></iframe><script>\n" +
    "var t = " + JSON.stringify(target) + ";\n" +
    "fetch(t, { mode: 'no-cors', credentials: 'include' }).catch(function () {});\n" +
    "fetch(t, { credentials: 'include', headers: { 'X-Veltrano-Request': '1' } }).catch(function () {});\n" +
    "new Image().src = t + '?image';\n" +
    "var s = document.createElement('script'); s.src = t + '?script'; document.body.appendChild(s);\n" +
    "document.getElementById('f').submit();\n" +
    "setTimeout(function () { document.title = 'done'; }, 1500);\n</script>";
  const evilServer = http.createServer((req, res) => {
    res.writeHead(200, { "Content-Type": "text/html" });
    res.end(evilPage);
  });
  const evilPort = await new Promise((resolve) => evilServer.listen(0, "127.0.0.1", () => resolve(evilServer.address().port)));
  const simRequests = async () => (await (await fetch("http://127.0.0.1:" + simPort + "/_sim/requests")).json()).length;
  const beforeEvil = await simRequests();
  const evil = await browser.newPage();
  await evil.authenticate({ username: "operador", password: "s3nha-forte-2026" });
  const refusedAnswers = [];
  evil.on("response", (r) => { if (r.url().startsWith(target)) refusedAnswers.push(r.status()); });
  await evil.goto("http://localhost:" + evilPort + "/", { waitUntil: "load" });
  await evil.waitForFunction(() => document.title === "done", { timeout: 10000 });
  // Last, the page sends the whole window to the method.
  await evil.evaluate((t) => { location.href = t; }, target);
  await new Promise((r) => setTimeout(r, 1000));
  const afterEvil = await simRequests();
  check(afterEvil === beforeEvil, "a page of another site ran nothing (simulator requests " + beforeEvil + " -> " +
        afterEvil + "; answers " + JSON.stringify(refusedAnswers) + ")");
  check(refusedAnswers.length > 0 && refusedAnswers.every((s) => s === 403),
        "the server answered the other site's requests 403: " + JSON.stringify(refusedAnswers));
  await evil.close();
  evilServer.close();

  check(challenged.length === 0, "no answer asked the browser for a login: " + challenged.join(", "));
  check(fs.readdirSync(empty).length === 0, "the server wrote nothing into its working folder");
  check(!/Password|s3nha/.test(server.output()), "the server log holds no password");
}

main().catch((e) => {
  failures++;
  console.log("FAIL " + (e && e.stack ? e.stack : e));
}).then(async () => {
  if (browser) await browser.close().catch(() => {});
  for (const c of children) c.kill("SIGTERM");
  await new Promise((r) => setTimeout(r, 200));
  fs.rmSync(work, { recursive: true, force: true });
  process.exit(failures ? 1 : 0);
});
