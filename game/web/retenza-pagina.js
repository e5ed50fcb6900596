// The page around the game: the screen grid, the live region, the keys,
// the sound (Web Audio), the settings kept in localStorage, the test hooks.
(function () {
  'use strict';
  const busca = new URLSearchParams(location.search);
  const semente = busca.get('semente');
  const testando = busca.get('teste') === '1';
  const teste = testando ? (window.retenzaTeste = {
    pronto: false, sons: [], fim: false, primeiraAmostra: 0, ultimaTecla: 0, esperas: 0, esperando: false, bipes: 0,
  }) : null;

  const botao = document.getElementById('comecar');
  const tela = document.getElementById('tela');
  const areaDoJogo = document.getElementById('jogo');
  const registro = document.getElementById('registro');
  const ajustes = document.getElementById('ajustes');
  const velocidade = document.getElementById('velocidade');
  const aviso = document.getElementById('aviso');
  const DICA = document.getElementById('dica').textContent;
  // The game's code, fetched at once, alongside the sound's set-up.
  const codigo = new Promise((pronto, falhou) => {
    const s = document.createElement('script');
    s.src = 'retenza.js';
    s.onload = pronto;
    s.onerror = () => falhou(new Error('retenza.js não carregou'));
    document.head.appendChild(s);
  });
  // Its compiled code, fetched and compiled at the same time (retenza.js
  // would only start on it once it has the data); every instance of the
  // game is made from it. Streaming compilation needs the server to call
  // .wasm application/wasm; from any other server it is compiled from its
  // bytes (a body can be read once, and a copy would hold it twice).
  const compilado = fetch('retenza.wasm').then((r) => {
    if (!r.ok) throw new Error('retenza.wasm: ' + r.status);
    const tipo = (r.headers.get('Content-Type') || '').split(';')[0].trim().toLowerCase();
    if (WebAssembly.compileStreaming && tipo === 'application/wasm') return WebAssembly.compileStreaming(r);
    return r.arrayBuffer().then((b) => WebAssembly.compile(b));
  });
  // The packed data, fetched at the same time (retenza.js would only start
  // on it once loaded itself); every instance of the game reads it.
  const dados = fetch('retenza.data').then((r) => {
    if (!r.ok) throw new Error('retenza.data: ' + r.status);
    return r.arrayBuffer();
  });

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

  // KALEVO.INI for this browser: the shipped one with the page's speed.
  // Its bytes are Windows-1252: each is kept as one char code, never decoded.
  function iniComVelocidade(original, v) {
    let texto = '';
    for (const b of original) texto += String.fromCharCode(b);
    // The new line ends as the section's own line does (CR LF or LF).
    const secao = /^(\[TRADUTOR\][ \t]*)(\r?)$/m;
    if (secao.test(texto)) {
      texto = texto.replace(secao, (linha, cabeca, cr) => cabeca + cr + '\nVELOCIDADE=' + v + cr);
    } else {
      const fim = texto.includes('\r\n') ? '\r\n' : '\n';
      if (texto && !texto.endsWith('\n')) texto += fim;
      texto += '[TRADUTOR]' + fim + 'VELOCIDADE=' + v + fim;
    }
    return Uint8Array.from(texto, (ch) => ch.charCodeAt(0));
  }
  function escreverIni(FS) {
    const ini = iniComVelocidade(FS.readFile('/sistema/KALEVO.INI.original'), velocidade.value | 0 || 3);
    FS.writeFile('/sistema/KALEVO.INI', ini);
    if (teste) teste.ini = Array.from(ini);
  }
  if (teste) teste.iniComVelocidade = (bytes, v) => Array.from(iniComVelocidade(Uint8Array.from(bytes), v));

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
  let comecando = false;
  const fila = [];
  const acordar = () => { if (jogo && jogo.acordar) jogo.acordar(); };

  function naPagina(e) {
    return !ajustes.contains(e.target) && e.target !== botao;
  }
  function tecla(tipo, e) {
    if (!jogo || !naPagina(e)) return;
    e.preventDefault();
    // Any key event wakes the wait: a test's next key waits for the game to
    // have taken it (a chord's release completes its letter).
    if (teste) teste.esperando = false;
    if (tipo === 1) {
      if (teste) teste.ultimaTecla = performance.now();
      som.marcar();
    }
    fila.push({tipo: tipo, code: e.code, key: e.key, shift: e.shiftKey, ctrl: e.ctrlKey, alt: e.altKey,
               numLock: e.getModifierState && e.getModifierState('NumLock')});
    acordar();
  }
  document.addEventListener('keydown', (e) => {
    // F6 (the game has no use for it; browsers cycle regions with it) takes
    // a keyboard player to the settings and back to the game.
    if (e.key === 'F6' && !e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey) {
      e.preventDefault();
      if (ajustes.contains(document.activeElement)) {
        document.activeElement.blur();
        if (botao.hidden) areaDoJogo.focus(); else botao.focus();
      } else {
        velocidade.focus();
      }
      return;
    }
    if (!jogo && !ajustes.contains(e.target) && !botao.hidden && (e.key === 'Enter' || e.key === ' ')) {
      e.preventDefault();
      comecar();
      return;
    }
    tecla(1, e);
  });
  document.addEventListener('keyup', (e) => {
    if (e.key === 'F6' && !e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey) return;
    tecla(2, e);
  });
  document.addEventListener('keypress', (e) => { if (jogo && naPagina(e)) e.preventDefault(); });

  // ---------------------------------------------------------- sound
  const som = {
    contexto: null, no: null, silencio: false,
    // Blocks and mixes handed to the worklet; it says how many it had when
    // it fell silent, and the context sleeps if no more came a while after.
    enviados: 0, adormecer: null, marcarAoLigar: false,
    // Started by a gesture; it may sleep between sounds, and wakes for the next.
    pronto() { return this.silencio || (!!this.no && this.ligado && this.contexto.state !== 'closed'); },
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
      this.acordar();
      this.no.port.postMessage({bloco: {handle: handle, id: id, dados: r}}, [r.buffer]);
    },
    limpar() { if (this.no) this.no.port.postMessage({limpar: true}); },
    misturar(dados, taxa, laco) {
      if (!this.no) return;
      if (!dados || this.silencio) { this.no.port.postMessage({misturar: null}); return; }
      if (teste && teste.sons.length) teste.sons[teste.sons.length - 1].amostras += dados.length;
      this.acordar();
      this.no.port.postMessage({misturar: this.reamostrar(dados, taxa), laco: !!laco});
    },
    // A key: the first sound from now on reports its first sample out; the
    // context wakes at once, while the game works out what to play.
    marcar() {
      if (!this.no) { this.marcarAoLigar = true; return; }
      this.no.port.postMessage({marcar: true});
      this.acordar(true);
    },
    acordar(semEnvio) {
      if (!semEnvio) ++this.enviados;
      if (this.adormecer) { clearTimeout(this.adormecer); this.adormecer = null; }
      if (this.contexto && this.contexto.state === 'suspended' && this.ligado) this.contexto.resume();
    },
    // Rendering silence costs a core's share for nothing while the game
    // waits for a key: the context sleeps once nothing has played for a while.
    silenciou(recebidos) {
      if (recebidos !== this.enviados || this.adormecer) return;
      this.adormecer = setTimeout(() => {
        this.adormecer = null;
        if (recebidos === this.enviados && this.contexto.state === 'running') this.contexto.suspend();
      }, 1500);
    },
    // A failure's beep, for a player with no screen reader to read the log.
    bipe() {
      if (!this.contexto || this.contexto.state !== 'running') return;
      if (teste) ++teste.bipes;
      const t = this.contexto.currentTime;
      const osc = new OscillatorNode(this.contexto, {frequency: 440});
      const ganho = new GainNode(this.contexto, {gain: 0.3});
      osc.connect(ganho).connect(this.contexto.destination);
      osc.start(t);
      osc.stop(t + 0.4);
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
      this.ligado = true;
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
        } else if ('vazio' in m) {
          this.silenciou(m.vazio);
        }
      };
      this.no.connect(this.contexto.destination);
      if (this.marcarAoLigar) {
        this.marcarAoLigar = false;
        this.no.port.postMessage({marcar: true});
      }
    },
  };

  // ---------------------------------------------------------- the game
  function preparar() {
    return Promise.all([dados, codigo, compilado]).then(([pacote, , wasm]) => new Promise((pronto, falhou) => criarRetenza({
      getPreloadedPackage: () => pacote,
      instantiateWasm(imports, receber) {
        WebAssembly.instantiate(wasm, imports).then((instancia) => receber(instancia, wasm), falhou);
        return {};
      },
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
        // Counted once per wait begun after the page's last key event: a
        // sound finishing wakes the same wait, and it is not counted again.
        esperandoTecla() {
          if (!teste) return;
          teste.pronto = true;
          if (!teste.esperando) {
            teste.esperando = true;
            ++teste.esperas;
          }
        },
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
      onAbort: () => { registrar('O jogo parou com um erro.'); som.bipe(); terminou(); },
    }).then(pronto, falhou)));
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
    if (jogo || comecando) return;
    comecando = true;
    // The press is the first key: the title prompt's latency is taken from it.
    if (teste) teste.ultimaTecla = performance.now();
    som.marcar();
    botao.hidden = true;
    aviso.textContent = 'Carregando…';
    som.silencio = quemFala() === 'leitor';
    try {
      if (!som.silencio) await som.iniciar();
    } catch (e) {
      registrar('Sem som nesta página: ' + e.message);
      som.silencio = true;
    }
    let m;
    try {
      m = await preparado;
    } catch (e) {
      registrar('O jogo não carregou (' + e.message + '). Recarregue a página.');
      som.bipe();
      aviso.textContent = '';
      return;
    }
    comecando = false;
    aviso.textContent = DICA;
    if (teste) { teste.fim = false; teste.pronto = false; teste.esperando = false; teste.sons.length = 0; }
    fila.length = 0;
    escreverIni(m.FS);
    jogo = m;
    areaDoJogo.focus();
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
