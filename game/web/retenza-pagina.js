// The page around the game: the screen grid, the live region, the keys,
// the sound (Web Audio), the settings kept in localStorage, the test hooks.
(function () {
  'use strict';
  const busca = new URLSearchParams(location.search);
  const semente = busca.get('semente');
  const testando = busca.get('teste') === '1';
  const teste = testando ? (window.retenzaTeste = {
    pronto: false, sons: [], fim: false, primeiraAmostra: 0, ultimaTecla: 0,
  }) : null;

  const botao = document.getElementById('comecar');
  const tela = document.getElementById('tela');
  const registro = document.getElementById('registro');
  const ajustes = document.getElementById('ajustes');
  const velocidade = document.getElementById('velocidade');
  const aviso = document.getElementById('aviso');

  // ---------------------------------------------------------- settings
  const guardado = (nome, padrao) => {
    try { return localStorage.getItem('retenza.' + nome) || padrao; } catch (e) { return padrao; }
  };
  const guardar = (nome, valor) => {
    try { localStorage.setItem('retenza.' + nome, valor); } catch (e) { /* private mode: kept until reload */ }
  };
  velocidade.value = guardado('velocidade', '3');
  if (!velocidade.value) velocidade.value = '3';
  const quemFala = () => (ajustes.querySelector('input[name=quemfala]:checked') || {}).value || 'jogo';
  for (const r of ajustes.querySelectorAll('input[name=quemfala]')) r.checked = r.value === guardado('quemfala', 'jogo');
  ajustes.addEventListener('change', () => {
    guardar('velocidade', velocidade.value);
    guardar('quemfala', quemFala());
  });
  ajustes.addEventListener('submit', (e) => e.preventDefault());

  // KALEVO.INI for this browser: the shipped one with the page's settings.
  function escreverIni(FS) {
    let texto = FS.readFile('/sistema/KALEVO.INI.original', {encoding: 'utf8'});
    texto = texto.replace(/^\[TRADUTOR\]\s*$/m, '[TRADUTOR]\r\nVELOCIDADE=' + (velocidade.value | 0 || 3));
    FS.writeFile('/sistema/KALEVO.INI', texto);
  }

  // ---------------------------------------------------------- screen
  const linhas = [];
  for (let i = 0; i < 25; ++i) {
    const d = document.createElement('div');
    d.className = 'linha';
    d.textContent = ' '.repeat(80);
    tela.appendChild(d);
    linhas.push({div: d, texto: ' '.repeat(80), cores: null});
  }
  let caret = null;  // [column, row]
  const hex = (r, g, b) => '#' + ((1 << 24) | (r << 16) | (g << 8) | b).toString(16).slice(1);
  function desenhar(row) {
    const l = linhas[row];
    const d = l.div;
    d.textContent = '';
    const c = l.cores;
    let inicio = 0;
    const chars = Array.from(l.texto);
    while (inicio < 80) {
      let fim = inicio + 1;
      const mesmo = (a, b) => { for (let k = 0; k < 6; ++k) if (c[a * 6 + k] !== c[b * 6 + k]) return false; return true; };
      const comCaret = caret && caret[1] === row;
      while (fim < 80 && mesmo(fim, inicio) && !(comCaret && (fim === caret[0] || inicio === caret[0]))) ++fim;
      const s = document.createElement('span');
      s.textContent = chars.slice(inicio, fim).join('');
      s.style.color = hex(c[inicio * 6], c[inicio * 6 + 1], c[inicio * 6 + 2]);
      s.style.backgroundColor = hex(c[inicio * 6 + 3], c[inicio * 6 + 4], c[inicio * 6 + 5]);
      if (comCaret && inicio === caret[0]) s.className = 'caret';
      d.appendChild(s);
      inicio = fim;
    }
  }
  function registrar(texto) {
    const p = document.createElement('p');
    p.textContent = texto;
    registro.appendChild(p);
    registro.scrollTop = registro.scrollHeight;
  }

  // ---------------------------------------------------------- events
  let jogo = null;      // the running instance
  let preparado = null; // the promise of the next one
  const fila = [];
  const acordar = () => { if (jogo && jogo.acordar) jogo.acordar(); };

  function naPagina(e) {
    return !ajustes.contains(e.target) && e.target !== botao;
  }
  function tecla(tipo, e) {
    if (!jogo || !naPagina(e)) return;
    e.preventDefault();
    if (tipo === 1) {
      if (teste) teste.ultimaTecla = performance.now();
      if (som.no) som.no.port.postMessage({marcar: true});
    }
    fila.push({tipo: tipo, code: e.code, key: e.key, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey,
               numLock: e.getModifierState && e.getModifierState('NumLock')});
    acordar();
  }
  document.addEventListener('keydown', (e) => {
    if (!jogo && !ajustes.contains(e.target) && !botao.hidden && (e.key === 'Enter' || e.key === ' ')) {
      e.preventDefault();
      comecar();
      return;
    }
    tecla(1, e);
  });
  document.addEventListener('keyup', (e) => tecla(2, e));
  document.addEventListener('keypress', (e) => { if (jogo && naPagina(e)) e.preventDefault(); });

  // ---------------------------------------------------------- sound
  const som = {
    contexto: null, no: null, silencio: false,
    pronto() { return this.silencio || (!!this.no && this.contexto.state === 'running'); },
    novoSom(linha) {
      if (!teste || this.silencio) return;
      teste.sons.push({nome: linha.replace(/^\/kalevo\/zolkar\//, '').replace(/^\/kalevo\//, ''), amostras: 0});
    },
    reamostrar(dados, taxa) {
      const alvo = this.contexto.sampleRate;
      if (taxa === alvo) return dados;
      const n = Math.floor(dados.length * alvo / taxa);
      const out = new Float32Array(n);
      const passo = taxa / alvo;
      for (let i = 0; i < n; ++i) {
        const x = i * passo, k = Math.floor(x), f = x - k;
        const a = dados[k], b = k + 1 < dados.length ? dados[k + 1] : a;
        out[i] = a + (b - a) * f;
      }
      return out;
    },
    bloco(handle, id, dados, taxa) {
      if (this.silencio) {
        fila.push({tipo: 3, code: String(handle), key: String(id)});
        return;
      }
      if (teste && teste.sons.length) teste.sons[teste.sons.length - 1].amostras += dados.length;
      const r = this.reamostrar(dados, taxa);
      this.no.port.postMessage({bloco: {handle: handle, id: id, dados: r}}, [r.buffer]);
    },
    limpar() { if (this.no) this.no.port.postMessage({limpar: true}); },
    misturar(dados, taxa, laco) {
      if (!this.no) return;
      if (!dados || this.silencio) { this.no.port.postMessage({misturar: null}); return; }
      if (teste && teste.sons.length) teste.sons[teste.sons.length - 1].amostras += dados.length;
      this.no.port.postMessage({misturar: this.reamostrar(dados, taxa), laco: !!laco});
    },
    // Made at load (it takes a while), silent until a gesture starts it.
    preparo: null,
    preparar() {
      if (this.preparo) return this.preparo;
      this.preparo = (async () => {
        const Contexto = window.AudioContext || window.webkitAudioContext;
        this.contexto = new Contexto({latencyHint: 'interactive'});
        await this.contexto.audioWorklet.addModule('retenza-som.js');
        this.ligar();
      })();
      return this.preparo;
    },
    async iniciar() {
      // resume() first, while the key or click is still being handled.
      const retomado = this.contexto ? this.contexto.resume() : null;
      await this.preparar();
      if (this.contexto.state !== 'running') await (retomado || this.contexto.resume());
    },
    ligar() {
      this.no = new AudioWorkletNode(this.contexto, 'retenza-som', {outputChannelCount: [1]});
      this.no.port.onmessage = (e) => {
        const m = e.data;
        if (m.feito) {
          fila.push({tipo: 3, code: String(m.feito[0]), key: String(m.feito[1])});
          acordar();
        } else if (m.saiu && teste) {
          teste.primeiraAmostra = performance.now();
        }
      };
      this.no.connect(this.contexto.destination);
    },
  };

  // ---------------------------------------------------------- the game
  function preparar() {
    return criarRetenza({
      fila: fila,
      som: som,
      acordar: null,
      tela: {
        linha(row, texto, cores) {
          linhas[row].texto = texto;
          linhas[row].cores = cores.slice();
          desenhar(row);
        },
        caret(column, row, mostrado) {
          const antes = caret;
          caret = mostrado ? [column, row] : null;
          if (antes && linhas[antes[1]].cores) desenhar(antes[1]);
          if (caret && linhas[caret[1]].cores) desenhar(caret[1]);
        },
        registrar: registrar,
        titulo() {},
        esperandoTecla() { if (teste) teste.pronto = true; },
      },
      preRun: [function (m) {
        m.ENV.KALEVO_DATADIR = '/kalevo';
        m.ENV.KALEVO_SYSDIR = '/sistema';
        if (semente !== null) m.ENV.KALEVO_SEED = semente;
        if (testando) m.ENV.KALEVO_SOUND_LOG = '/tmp/sons.log';
      }],
      print: (t) => console.log(t),
      printErr: (t) => console.warn(t),
      onExit: () => terminou(),
      onAbort: () => { registrar('O jogo parou com um erro.'); terminou(); },
    });
  }

  function terminou() {
    if (!jogo) return;
    jogo = null;
    registrar('Fim do jogo');
    if (teste) teste.fim = true;
    botao.hidden = false;
    botao.focus();
    preparado = preparar();
  }

  async function comecar() {
    if (jogo) return;
    botao.hidden = true;
    aviso.textContent = 'Carregando…';
    som.silencio = quemFala() === 'leitor';
    try {
      if (!som.silencio) await som.iniciar();
    } catch (e) {
      registrar('Sem som nesta página: ' + e.message);
      som.silencio = true;
    }
    const m = await preparado;
    aviso.textContent = '';
    if (teste) { teste.fim = false; teste.pronto = false; teste.sons.length = 0; }
    fila.length = 0;
    escreverIni(m.FS);
    jogo = m;
    document.body.focus();
    m.callMain([]);
  }

  // The game's end (exit) unwinds the program with an ExitStatus: the end
  // asked for, not an error.
  const fimPedido = (erro) => erro && erro.name === 'ExitStatus';
  window.addEventListener('error', (e) => { if (fimPedido(e.error)) e.preventDefault(); });
  window.addEventListener('unhandledrejection', (e) => { if (fimPedido(e.reason)) e.preventDefault(); });

  botao.addEventListener('click', comecar);
  preparado = preparar();
  som.preparar().catch(() => { /* said when Começar is pressed */ });
  botao.focus();
})();
