// A question is answered only by the user: the key that opened it may still be down when it shows
// (Enter on a button chooses on its press and repeats while held). Which key events a question
// hears: none of a key that was down when it showed (not its repeats, not its release); a new press
// of it, as usual. Pure: the page hands it the events.
export class HeldKeys {
  constructor() {
    this.down = new Set();
  }

  // Every key event of the page, before anything acts on it.
  follow(event) {
    if (event.type === "keydown" && !event.repeat) this.down.add(event.code);
    else if (event.type === "keyup") this.down.delete(event.code);
  }

  // For a question showing now: a test that is true for each event the question must not hear.
  deafNow() {
    const opening = new Set(this.down);
    return (event) => {
      if (!opening.has(event.code)) return false;
      if (event.type === "keydown" && !event.repeat) {
        // A new press: its release went elsewhere.
        opening.delete(event.code);
        return false;
      }
      if (event.type === "keyup") opening.delete(event.code);
      return true;
    };
  }
}
