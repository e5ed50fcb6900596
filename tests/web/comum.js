// What every web test shares: the page's folder served by Python on a port
// of its own, Debian's Chromium driven headless, the page opened with every
// request recorded, the game's screen, log and sounds read through the
// page's test hooks, and the native game run in the headless display for
// the same seed and keys.
'use strict';

const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const SITE = process.env.WEB_TEST_SITE;
const NATIVE_BUILD = process.env.WEB_TEST_NATIVE_BUILD;
const CHROMIUM = process.env.WEB_TEST_CHROMIUM || '/usr/bin/chromium';

// Waits long enough for a page on two busy cores; the tests assert order and
// content, never how long anything took.
const WAIT_MS = 120000;

function siteFolder() {
  assert.ok(SITE && fs.existsSync(path.join(SITE, 'index.html')),
    `the page is not built: no index.html in ${SITE} (scripts/web.sh --build-only)`);
  return SITE;
}

// python3 -m http.server on a port the system picks; resolves once it says
// where it serves.
function startServer(folder) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0'],
      { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'] });
    let said = '';
    const heard = (chunk) => {
      said += chunk;
      const m = said.match(/port (\d+)/);
      if (m) {
        server.stdout.off('data', heard);
        server.stdout.resume();
        server.stderr.resume();
        resolve({ url: `http://127.0.0.1:${m[1]}/`, stop: () => server.kill() });
      }
    };
    server.stdout.setEncoding('utf8');
    server.stdout.on('data', heard);
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`python3 -m http.server ended (${code}): ${said}`)));
  });
}

async function launchBrowser() {
  assert.ok(fs.existsSync(CHROMIUM), `${CHROMIUM} is not installed (scripts/deps.sh)`);
  return puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    // Root has no sandbox; sound starts on the page's own gesture, as for a
    // player; muted, the worklet still runs and reports, and nothing is
    // heard from the machine running the tests.
    args: ['--no-sandbox', '--disable-dev-shm-usage', '--mute-audio',
      '--autoplay-policy=user-gesture-required', '--no-first-run', '--no-default-browser-check'],
    protocolTimeout: WAIT_MS * 2,
  });
}

// One browser and one server for a test file; `abrir` opens the page in a
// new tab with the query given, recording every request the tab makes.
async function comecarSessao() {
  const server = await startServer(siteFolder());
  const browser = await launchBrowser();
  const context = await browser.createBrowserContext();
  const sessao = {
    server, browser, context,
    async abrir(query, page) {
      page = page || await context.newPage();
      page.setDefaultTimeout(WAIT_MS);
      if (!page.pedidos) {
        page.pedidos = [];
        page.erros = [];
        page.on('request', (r) => page.pedidos.push(r.url()));
        page.on('pageerror', (e) => page.erros.push(String(e)));
      }
      await page.goto(server.url + 'index.html' + (query || ''), { waitUntil: 'load' });
      return page;
    },
    async fechar() {
      await browser.close();
      server.stop();
    },
  };
  return sessao;
}

// Every request went to the page's own server.
function soPedidosProprios(page, url) {
  const origin = new URL(url).origin;
  const alheios = page.pedidos.filter((u) => !u.startsWith(origin + '/') && !u.startsWith('data:') &&
    !u.startsWith('blob:'));
  assert.deepEqual(alheios, [], 'the page fetched something not its own');
}

// Começar pressed; resolves once the game waits for its first key.
async function comecar(page) {
  await page.waitForSelector('#comecar', { visible: true });
  await page.click('#comecar');
  await page.waitForFunction(() => window.retenzaTeste && window.retenzaTeste.pronto === true);
}

const tela = (page) => page.$$eval('#tela .linha', (rows) => rows.map((r) => r.textContent));
const registro = (page) => page.$$eval('#registro p', (ps) => ps.map((p) => p.textContent));
const sons = (page) => page.evaluate(() => window.retenzaTeste.sons.map((s) => ({ ...s })));

// Resolves once the game waits for a key it has not been sent yet: through
// the page's counter of waits when it has one, else once nothing sounds and
// nothing on the screen changes for three seconds.
async function esperarVezDeTecla(page) {
  const temContador = await page.evaluate(() => typeof window.retenzaTeste.esperas === 'number');
  if (temContador) {
    const desde = page.esperasVistas || 0;
    await page.waitForFunction((n) => window.retenzaTeste.esperando === true && window.retenzaTeste.esperas > n,
      { polling: 20 }, desde);
    page.esperasVistas = await page.evaluate(() => window.retenzaTeste.esperas);
    return;
  }
  let antes = '';
  let quieto = 0;
  for (;;) {
    const agora = await page.evaluate(() => JSON.stringify([window.retenzaTeste.sons,
      [...document.querySelectorAll('#tela .linha')].map((r) => r.textContent)]));
    quieto = agora === antes ? quieto + 1 : 0;
    antes = agora;
    if (quieto >= 15) return;
    await new Promise((r) => setTimeout(r, 200));
  }
}

// One key, the way a player gives it: a character ('a', '1') or a key name
// of puppeteer's ('Escape', 'F11'), once the game waits for it.
async function tecla(page, k) {
  await esperarVezDeTecla(page);
  await page.keyboard.press(k);
}

async function teclas(page, texto) {
  for (const c of texto) await tecla(page, c);
}

async function esperarFim(page) {
  await page.waitForFunction(() => window.retenzaTeste.fim === true);
}

// The level-1 sequence a seed draws (the game's splitmix64 and its uniform
// byte modulo the alphabet).
function sequenciaNivel1(semente, n) {
  const M = (1n << 64n) - 1n;
  let estado = BigInt.asUintN(64, BigInt(semente));
  const proximo = () => {
    estado = (estado + 0x9E3779B97F4A7C15n) & M;
    let z = estado;
    z = ((z ^ (z >> 30n)) * 0xBF58476D1CE4E5B9n) & M;
    z = ((z ^ (z >> 27n)) * 0x94D049BB133111EBn) & M;
    return z ^ (z >> 31n);
  };
  const limite = M - M % 256n;
  let s = '';
  while (s.length < n) {
    let r;
    do r = proximo(); while (r >= limite);
    s += 'aeiou'[Number(r % 256n) % 5];
  }
  return s;
}

// The keys that answer turns 1..n of a sequence.
function respostas(sequencia, n) {
  let k = '';
  for (let turno = 1; turno <= n; ++turno) k += sequencia.slice(0, turno);
  return k;
}

// The native game in the headless display: same seed, the keys as a key
// script; its screen (25 rows, trailing blanks cut) and the sounds it
// started, named as the page names them: the data folder's prefix cut
// ("som/retenza/RZINIC.wav", "tone 800").
function jogoNativo(semente, script) {
  const jogo = path.join(NATIVE_BUILD || '', 'bin', 'retenza');
  assert.ok(NATIVE_BUILD && fs.existsSync(jogo), `no native game at ${jogo} (WEB_TEST_NATIVE_BUILD)`);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'retenza-web-nativo-'));
  try {
    fs.writeFileSync(path.join(dir, 'script.txt'), script);
    execFileSync(jogo, [], {
      cwd: dir,
      stdio: ['ignore', 'ignore', 'pipe'],
      env: {
        ...process.env, KALEVO_DISPLAY: 'headless', KALEVO_AUDIO: 'null', KALEVO_INPUT: 'script.txt',
        KALEVO_SCREEN: 'screen.txt', KALEVO_SEED: String(semente), KALEVO_SOUND_LOG: 'sounds.txt',
        KALEVO_SYSDIR: path.join(NATIVE_BUILD, 'etc'),
      },
    });
    const linhas = fs.readFileSync(path.join(dir, 'screen.txt'), 'utf8').split('\n');
    const telaNativa = Array.from({ length: 25 }, (_, i) => (linhas[i] || '').trimEnd());
    const dados = dadosNativos() + '/';
    const sonsNativos = fs.readFileSync(path.join(dir, 'sounds.txt'), 'utf8').split('\n').filter(Boolean)
      .map((l) => (l.startsWith(dados) ? l.slice(dados.length) : l));
    return { tela: telaNativa, sons: sonsNativos };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The native build's data folder, the one the sound log names.
const dadosNativos = () => path.join(NATIVE_BUILD, 'share', 'kalevo', 'zolkar');

// The frames of a recording of the native build's data (its data chunk over
// its block size).
function quadrosDaGravacao(nome) {
  const base = path.join(dadosNativos(), nome);
  const wav = fs.readFileSync(base);
  let at = 12;
  let bloco = 0;
  while (at + 8 <= wav.length) {
    const id = wav.toString('latin1', at, at + 4);
    const size = wav.readUInt32LE(at + 4);
    if (id === 'fmt ') bloco = wav.readUInt16LE(at + 20);
    if (id === 'data') return Math.floor(size / bloco);
    at += 8 + size + (size & 1);
  }
  throw new Error(`${base}: no data chunk`);
}

// The texts of `esperado` in the log, in that order. A line may come in
// parts: the page gives a question when the game waits for its answer, and
// the answer after it ("Escolha seu nivel de 1 a 9:", "1").
function contemEmOrdem(linhas, esperado) {
  const texto = linhas.map((l) => l.trim()).join(' ');
  let at = 0;
  for (const e of esperado) {
    const achado = texto.indexOf(e, at);
    assert.ok(achado >= 0, `missing from the log, after what came before it: ${JSON.stringify(e)}\n` +
      `log: ${JSON.stringify(linhas)}`);
    at = achado + e.length;
  }
}

module.exports = {
  WAIT_MS, siteFolder, startServer, launchBrowser, comecarSessao, soPedidosProprios, comecar, tela, registro, sons, tecla, teclas,
  esperarVezDeTecla, esperarFim, sequenciaNivel1, respostas, jogoNativo, quadrosDaGravacao,
  contemEmOrdem,
};
