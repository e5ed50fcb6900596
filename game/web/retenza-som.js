// The page's AudioWorklet: plays the game's blocks in order, at the
// context's rate, and reports each one finished; a console sound is mixed
// over them, once or looped.
class RetenzaSom extends AudioWorkletProcessor {
  constructor() {
    super();
    this.fila = [];      // {handle, id, dados, lido}
    this.mistura = null; // {dados, lido, laco}
    // After a key (marcar), the first sound queued from then on reports
    // when its first sample goes out (the page's latency figure).
    this.marcado = false;
    // Blocks and mixes received; reported when the output falls silent, so
    // the page knows nothing was on its way (and may suspend the context).
    this.recebidos = 0;
    this.tocando = false;
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.bloco || m.misturar) ++this.recebidos;
      if (m.bloco) {
        this.fila.push({handle: m.bloco.handle, id: m.bloco.id, dados: m.bloco.dados, lido: 0, marcado: this.marcado});
        this.marcado = false;
      } else if (m.limpar) {
        this.fila = [];
      } else if ('misturar' in m) {
        this.mistura = m.misturar ? {dados: m.misturar, lido: 0, laco: m.laco, marcado: this.marcado} : null;
        if (m.misturar) this.marcado = false;
      } else if (m.marcar) {
        this.marcado = true;
      }
    };
  }

  process(inputs, outputs) {
    const saida = outputs[0][0];
    // Nothing to play: the output is already silence.
    if (!this.fila.length && !this.mistura) {
      if (this.tocando) {
        this.tocando = false;
        this.port.postMessage({vazio: this.recebidos});
      }
      return true;
    }
    this.tocando = true;
    let saiu = false;
    for (let i = 0; i < saida.length; ++i) {
      let v = 0;
      while (this.fila.length && this.fila[0].lido >= this.fila[0].dados.length) {
        const b = this.fila.shift();
        this.port.postMessage({feito: [b.handle, b.id]});
      }
      if (this.fila.length) {
        const b = this.fila[0];
        v = b.dados[b.lido++];
        if (b.marcado) saiu = true, b.marcado = false;
      }
      const m = this.mistura;
      if (m) {
        if (m.lido >= m.dados.length) {
          if (m.laco) m.lido = 0;
          else this.mistura = null;
        }
        if (this.mistura) {
          v += m.dados[m.lido++];
          if (m.marcado) saiu = true, m.marcado = false;
        }
      }
      saida[i] = v > 1 ? 1 : v < -1 ? -1 : v;
    }
    // A block that ended exactly at the end of this quantum.
    while (this.fila.length && this.fila[0].lido >= this.fila[0].dados.length) {
      const b = this.fila.shift();
      this.port.postMessage({feito: [b.handle, b.id]});
    }
    for (let c = 1; c < outputs[0].length; ++c) outputs[0][c].set(saida);
    if (saiu) this.port.postMessage({saiu: true});
    return true;
  }
}

registerProcessor('retenza-som', RetenzaSom);
