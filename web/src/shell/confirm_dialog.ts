// The desktop confirmation: a modal <dialog> built for one question and removed when it closes.
// "Cancel" has the first focus; Escape or any other close answers false.

import { CONFIRM_TITLE, CONFIRM_UNSUPPORTED } from './texts';

let dialogs = 0;

export function confirmInDialog(question: string, doc: Document = document): Promise<boolean> {
  return new Promise<boolean>((resolve, reject) => {
    const dialog = doc.createElement('dialog');
    if (typeof dialog.showModal !== 'function') {
      reject(new Error(CONFIRM_UNSUPPORTED));
      return;
    }
    const number = ++dialogs;
    const titleId = `confirm-title-${number}`;
    const messageId = `confirm-message-${number}`;
    dialog.className = 'confirm-dialog';
    dialog.setAttribute('role', 'alertdialog');
    dialog.setAttribute('aria-labelledby', titleId);
    dialog.setAttribute('aria-describedby', messageId);

    const title = doc.createElement('h2');
    title.id = titleId;
    title.textContent = CONFIRM_TITLE;
    const message = doc.createElement('p');
    message.id = messageId;
    message.textContent = question;
    const buttons = doc.createElement('div');
    buttons.className = 'button-row';
    const cancel = doc.createElement('button');
    cancel.type = 'button';
    cancel.textContent = 'Cancel';
    cancel.autofocus = true;
    const confirm = doc.createElement('button');
    confirm.type = 'button';
    confirm.className = 'primary';
    confirm.textContent = 'Confirm';
    buttons.append(cancel, confirm);
    dialog.append(title, message, buttons);

    let answer = false;
    cancel.addEventListener('click', () => dialog.close());
    confirm.addEventListener('click', () => {
      answer = true;
      dialog.close();
    });
    dialog.addEventListener(
      'close',
      () => {
        dialog.remove();
        resolve(answer);
      },
      { once: true },
    );

    doc.body.append(dialog);
    try {
      dialog.showModal();
    } catch (reason) {
      dialog.remove();
      reject(reason);
      return;
    }
    cancel.focus();
  });
}
