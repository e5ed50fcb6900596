// Whole games in the page, played by key events: what the grid and the log
// show, and the sounds the web wave device started, against the native game
// in the headless display with the same seed and keys.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const c = require('./comum.js');

let sessao;
before(async () => { sessao = await c.comecarSessao(); });
after(async () => { if (sessao) await sessao.fechar(); });

// The native key script for keys given as characters: "key X" makes the
// same key down, character and key up as the page's key events.
const scriptDe = (keys) => [...keys].map((k) => `key ${k.toUpperCase()}\n`).join('');

// Plays `keys` on a new page seeded with `semente` and checks the game end
// against the headless display's; returns what the page holds.
async function jogarComoONativo(semente, keys, scriptNativo) {
  const page = await sessao.abrir(`?teste=1&semente=${semente}`);
  await c.comecar(page);
  for (const k of keys) await c.tecla(page, k);
  await c.esperarFim(page);
  const nativo = c.jogoNativo(semente, scriptNativo || scriptDe(keys));
  const telaWeb = (await c.tela(page)).map((r) => r.trimEnd());
  assert.equal(telaWeb.length, 25);
  assert.deepEqual(telaWeb, nativo.tela, 'the screen differs from the headless display\'s');
  const sons = await c.sons(page);
  assert.deepEqual(sons.map((s) => s.nome), nativo.sons,
    'the sounds differ from the headless display\'s');
  c.soPedidosProprios(page, sessao.server.url);
  assert.deepEqual(page.erros, []);
  return { page, sons, registro: await c.registro(page), tela: telaWeb };
}

// Every recording handed over whole, at one rate: its samples are its
// frames times the same ratio (the last may still be playing).
function gravacoesInteiras(sons) {
  const gravacoes = sons.slice(0, -1).filter((s) => s.nome.endsWith('.wav'));
  assert.ok(gravacoes.length > 0);
  const razao = gravacoes[0].amostras / c.quadrosDaGravacao(gravacoes[0].nome);
  assert.ok(razao > 0, `${gravacoes[0].nome}: no samples handed to Web Audio`);
  for (const s of gravacoes) {
    const esperado = razao * c.quadrosDaGravacao(s.nome);
    assert.ok(Math.abs(s.amostras - esperado) <= 2 + razao * 2,
      `${s.nome}: ${s.amostras} samples, ${Math.round(esperado)} expected at the rate of the first`);
  }
}

test('a level-1 game won: the screen, the log and the sounds of the headless display', async () => {
  const seq = c.sequenciaNivel1(7, 5);
  const { page, sons, registro, tela } = await jogarComoONativo(7, '1' + c.respostas(seq, 5) + 'n');
  assert.equal(tela[4], '***** Maravilhoso, explendido, tremendo ! *****');
  c.contemEmOrdem(registro, ['JOGO DE MEMORIA ZEK', 'Escolha seu nivel de 1 a 9: 1',
    '***** Maravilhoso, explendido, tremendo ! *****', 'Quer jogar de novo (s/n) ? n', 'Tchau.', 'Fim do jogo']);
  gravacoesInteiras(sons);
  // Played again from the start.
  assert.ok(await page.$eval('#comecar', (b) => b.offsetParent !== null), 'Começar is not shown again');
  await page.close();
});

test('a level-1 game lost at the first key of a turn', async () => {
  const seq = c.sequenciaNivel1(11, 2);
  const errada = seq[1] === 'a' ? 'e' : 'a';
  const { page, registro, tela } = await jogarComoONativo(11, '1' + seq[0] + errada + 'n');
  assert.equal(tela[5], 'Tsc, tsc, tsc, tsc, tsc, errou...');
  assert.equal(tela[7], seq);
  c.contemEmOrdem(registro, ['Escolha seu nivel de 1 a 9: 1', 'Tsc, tsc, tsc, tsc, tsc, errou...',
    'Era apenas o seguinte:', seq, 'Quer jogar de novo (s/n) ? n', 'Tchau.', 'Fim do jogo']);
  await page.close();
});

// Dots 1 2 3 on F D S, 4 5 6 on J K L.
const TECLA_DO_PONTO = { 1: 'f', 2: 'd', 3: 's', 4: 'j', 5: 'k', 6: 'l' };
const PONTOS = { a: [1], e: [1, 5], i: [2, 4], o: [1, 3, 5], u: [1, 3, 6], n: [1, 3, 4, 5] };

// A cell: its keys pressed one by one, then released one by one; the letter
// comes in at the last release.
async function cela(page, letra) {
  const keys = PONTOS[letra].map((p) => TECLA_DO_PONTO[p]);
  await c.esperarVezDeTecla(page);
  for (const k of keys) await page.keyboard.down(k);
  for (const k of keys) await page.keyboard.up(k);
}
const scriptDaCela = (letra) => {
  const keys = PONTOS[letra].map((p) => TECLA_DO_PONTO[p].toUpperCase());
  return keys.map((k) => `down ${k}\n`).join('') + keys.map((k) => `up ${k}\n`).join('');
};

test('the chord mode: cells typed as key downs then key ups come in as their letters', async () => {
  const seq = c.sequenciaNivel1(7, 3);
  const errada = seq[2] === 'e' ? 'a' : 'e';
  const celas = [...c.respostas(seq, 2), errada, 'n'];
  const page = await sessao.abrir('?teste=1&semente=7');
  await c.comecar(page);
  // Ctrl+Alt+F11, as in the window; the level is a digit, typed as usual.
  await c.esperarVezDeTecla(page);
  await page.keyboard.down('Control');
  await page.keyboard.down('Alt');
  await page.keyboard.press('F11');
  await page.keyboard.up('Alt');
  await page.keyboard.up('Control');
  await c.tecla(page, '1');
  for (const letra of celas) await cela(page, letra);
  await c.esperarFim(page);
  const nativo = c.jogoNativo(7, 'key F11 ctrl alt\nkey 1\n' + celas.map(scriptDaCela).join(''));
  const tela = (await c.tela(page)).map((r) => r.trimEnd());
  assert.deepEqual(tela, nativo.tela);
  // The wrong cell lost the game, the cell of n ended it.
  assert.equal(tela[5], 'Tsc, tsc, tsc, tsc, tsc, errou...');
  assert.equal(tela[7], seq);
  assert.equal(tela[9], 'Quer jogar de novo (s/n) ? n');
  const nomes = (await c.sons(page)).map((s) => s.nome);
  assert.deepEqual(nomes, nativo.sons);
  // The switch heard as the window plays it, before the level's digit.
  assert.deepEqual(nomes.slice(2, 5), ['tone 800', 'tone 1600', 'som/letras/_49.wav']);
  c.soPedidosProprios(page, sessao.server.url);
  await page.close();
});

test('a server that does not call the code application/wasm still gets the game played', async () => {
  const page = await sessao.context.newPage();
  page.setDefaultTimeout(c.WAIT_MS);
  const erros = [];
  page.on('pageerror', (e) => erros.push(String(e)));
  await page.setRequestInterception(true);
  page.on('request', (r) => {
    if (!r.url().endsWith('/retenza.wasm')) return r.continue();
    r.respond({ status: 200, contentType: 'application/octet-stream',
      body: fs.readFileSync(path.join(c.siteFolder(), 'retenza.wasm')) });
  });
  await page.goto(sessao.server.url + 'index.html?teste=1&semente=5', { waitUntil: 'load' });
  await c.comecar(page);
  await c.tecla(page, '0');
  await c.tecla(page, 'Escape');
  await c.esperarFim(page);
  c.contemEmOrdem(await c.registro(page), ['JOGO DE MEMORIA ZEK', 'Escolha seu nivel de 1 a 9: 0', 'Fim do jogo']);
  assert.deepEqual(erros, []);
  await page.close();
});
