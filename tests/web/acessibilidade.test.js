// What a screen reader gets from the page: the accessibility tree Chromium
// builds (the log with the game's lines, the button, the settings form with
// named controls), and the setting that leaves the talking to it.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const c = require('./comum.js');

let sessao;
before(async () => { sessao = await c.comecarSessao(); });
after(async () => { if (sessao) await sessao.fechar(); });

// The whole tree through CDP: a node's role, its name, and the text of its
// descendants' static texts.
async function arvore(page) {
  const cdp = await page.createCDPSession();
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  await cdp.detach();
  const porId = new Map(nodes.map((n) => [n.nodeId, n]));
  const papel = (n) => (n.role && n.role.value) || '';
  const nome = (n) => (n.name && n.name.value) || '';
  const textos = (n) => {
    const out = [];
    const visitar = (x) => {
      if (!x) return;
      if (papel(x) === 'StaticText' && !x.ignored) out.push(nome(x));
      for (const id of x.childIds || []) visitar(porId.get(id));
    };
    visitar(n);
    return out;
  };
  const vivos = nodes.filter((n) => !n.ignored);
  return {
    achar: (r, n) => vivos.filter((x) => papel(x) === r && (n === undefined || nome(x) === n)),
    textos,
    papeis: () => vivos.map((x) => `${papel(x)} "${nome(x)}"`),
    // The node with the keyboard focus in the document, as "role name".
    focado: () => vivos.filter((x) => papel(x) !== 'RootWebArea' &&
      (x.properties || []).some((p) => p.name === 'focused' && p.value.value)).map((x) => `${papel(x)} ${nome(x)}`),
  };
}

test('the accessibility tree holds the button, the named settings form and the log of the game\'s lines',
  async () => {
    const page = await sessao.abrir('?teste=1&semente=3');
    await page.waitForSelector('#comecar', { visible: true });
    let a = await arvore(page);
    assert.equal(a.achar('button', 'Começar').length, 1, a.papeis().join('\n'));
    const forms = a.achar('form', 'Ajustes');
    assert.equal(forms.length, 1, a.papeis().join('\n'));
    assert.equal(a.achar('combobox', 'Velocidade da fala').length, 1, a.papeis().join('\n'));
    assert.equal(a.achar('radio', 'O jogo fala').length, 1, a.papeis().join('\n'));
    assert.equal(a.achar('radio', 'Meu leitor de tela fala').length, 1, a.papeis().join('\n'));

    const botao = a.achar('button', 'Começar')[0];
    assert.match((botao.description && botao.description.value) || '', /F6/, 'Começar does not tell of F6');

    await c.comecar(page);
    // The game has the keyboard in an application, where screen readers
    // pass every key through rather than browse the page with letters.
    assert.deepEqual((await arvore(page)).focado(), ['application Jogo']);
    // F6 takes the keyboard to the settings and back; the game, waiting for
    // its level, gets neither press.
    await page.waitForFunction(() => window.retenzaTeste.esperando === true);
    const esperas = await page.evaluate(() => window.retenzaTeste.esperas);
    const telaAntes = await c.tela(page);
    await page.keyboard.press('F6');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'velocidade');
    assert.ok(await page.$eval('#dica', (d) => d.offsetParent !== null && /F6/.test(d.textContent)));
    await page.keyboard.press('F6');
    assert.deepEqual((await arvore(page)).focado(), ['application Jogo']);
    assert.deepEqual(await c.tela(page), telaAntes);
    assert.deepEqual(await page.evaluate(() => [window.retenzaTeste.esperando, window.retenzaTeste.esperas]),
      [true, esperas]);
    await c.tecla(page, '0');
    await c.tecla(page, 'Escape');
    await c.esperarFim(page);
    a = await arvore(page);
    const logs = a.achar('log', 'Mensagens do jogo');
    assert.equal(logs.length, 1, a.papeis().join('\n'));
    const linhas = a.textos(logs[0]);
    c.contemEmOrdem(linhas, ['JOGO DE MEMORIA ZEK', 'Escolha seu nivel de 1 a 9: 0', 'Nananinanana...',
      'Fim do jogo']);
    c.soPedidosProprios(page, sessao.server.url);
    await page.close();
  });

test('"Meu leitor de tela fala" plays nothing and still fills the log; a reload keeps the settings', async () => {
  const page = await sessao.abrir('?teste=1&semente=11');
  await page.waitForSelector('#ajustes');
  const velocidades = await page.$$eval('#velocidade option', (os) => os.map((o) => o.value));
  const antes = await page.$eval('#velocidade', (s) => s.value);
  assert.ok(velocidades.length >= 2, JSON.stringify(velocidades));
  const outra = velocidades.find((v) => v !== antes);
  await page.select('#velocidade', outra);
  await page.click('#ajustes input[name="quemfala"][value="leitor"]');
  assert.ok(await page.evaluate(() => Object.keys(localStorage).some((k) => k.startsWith('retenza.'))),
    'nothing kept under retenza.');

  await sessao.abrir('?teste=1&semente=11', page);
  assert.equal(await page.$eval('#velocidade', (s) => s.value), outra);
  assert.equal(await page.$eval('#ajustes input[name="quemfala"]:checked', (r) => r.value), 'leitor');

  const seq = c.sequenciaNivel1(11, 2);
  const errada = seq[1] === 'a' ? 'e' : 'a';
  await c.comecar(page);
  await c.teclas(page, '1' + seq[0] + errada + 'n');
  await c.esperarFim(page);
  const tocados = (await c.sons(page)).filter((s) => s.amostras > 0);
  assert.deepEqual(tocados, [], 'sound played with the screen reader speaking');
  c.contemEmOrdem(await c.registro(page), ['JOGO DE MEMORIA ZEK', 'Escolha seu nivel de 1 a 9: 1',
    'Tsc, tsc, tsc, tsc, tsc, errou...', 'Era apenas o seguinte:', seq, 'Quer jogar de novo (s/n) ? n',
    'Tchau.', 'Fim do jogo']);
  // The speed chosen went into the game's KALEVO.INI.
  const ini = Buffer.from(await page.evaluate(() => window.retenzaTeste.ini)).toString('latin1');
  assert.match(ini, new RegExp(`^\\[TRADUTOR\\]\\nVELOCIDADE=${outra}\\n`, 'm'));

  // Back to the game's voice: heard again after a reload.
  await page.click('#ajustes input[name="quemfala"][value="jogo"]');
  await sessao.abrir('?teste=1&semente=11', page);
  assert.equal(await page.$eval('#ajustes input[name="quemfala"]:checked', (r) => r.value), 'jogo');
  assert.equal(await page.$eval('#velocidade', (s) => s.value), outra);
  await c.comecar(page);
  await page.waitForFunction(() => window.retenzaTeste.sons.some((s) => s.amostras > 0));
  c.soPedidosProprios(page, sessao.server.url);
  await page.close();
});

test('the page\'s KALEVO.INI is the shipped one byte for byte, with the speed under [TRADUTOR]', async () => {
  const page = await sessao.abrir('?teste=1');
  const casos = [
    // shipped text, speed, what the game reads
    ['[A]\nX=1\n[TRADUTOR]\n; c\n', 2, '[A]\nX=1\n[TRADUTOR]\nVELOCIDADE=2\n; c\n'],
    ['[TRADUTOR]  \r\nDIRDIFONES=c:\\d\r\n', 5, '[TRADUTOR]  \r\nVELOCIDADE=5\r\nDIRDIFONES=c:\\d\r\n'],
    ['; ol\xe1 \x80\x81\xff\n[TRADUTOR]\n', 1, '; ol\xe1 \x80\x81\xff\n[TRADUTOR]\nVELOCIDADE=1\n'],
    ['[TRADUTORES]\r\nX=1', 4, '[TRADUTORES]\r\nX=1\r\n[TRADUTOR]\r\nVELOCIDADE=4\r\n'],
    ['', 3, '[TRADUTOR]\nVELOCIDADE=3\n'],
  ];
  for (const [dado, v, esperado] of casos) {
    const bytes = [...Buffer.from(dado, 'latin1')];
    const feito = await page.evaluate((b, vel) => window.retenzaTeste.iniComVelocidade(b, vel), bytes, v);
    assert.equal(Buffer.from(feito).toString('latin1'), esperado, JSON.stringify(dado));
  }
  await page.close();
});

test('a page whose game cannot load says so in the log and beeps', async () => {
  // The page served without its compiled code.
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'retenza-sem-wasm-'));
  fs.cpSync(c.siteFolder(), pasta, { recursive: true });
  fs.rmSync(path.join(pasta, 'retenza.wasm'));
  const server = await c.startServer(pasta);
  const page = await sessao.context.newPage();
  try {
    page.setDefaultTimeout(c.WAIT_MS);
    await page.goto(server.url + 'index.html?teste=1', { waitUntil: 'load' });
    await page.click('#comecar');
    await page.waitForFunction(() => document.getElementById('registro').textContent.includes('não carregou'));
    c.contemEmOrdem(await c.registro(page), ['O jogo não carregou (retenza.wasm: 404). Recarregue a página.']);
    assert.equal(await page.evaluate(() => window.retenzaTeste.bipes), 1);
    assert.equal(await page.$eval('#aviso', (e) => e.textContent), '');
  } finally {
    await page.close();
    server.stop();
    fs.rmSync(pasta, { recursive: true, force: true });
  }
});
