// Native dialogs: the folder or file picker, information messages and yes/no questions.
import { invoke } from './invoke';

export interface OpenOptions {
	directory?: boolean;
	multiple?: boolean;
	title?: string;
	defaultPath?: string;
}

export interface MessageOptions {
	title?: string;
	kind?: 'info' | 'warning' | 'error';
}

const defaultTitle = 'Halvix';

/** The chosen path (a list with `multiple`), or null when the user cancels. */
export function open(options: OpenOptions = {}): Promise<string | string[] | null> {
	return invoke<string | string[] | null>('plugin:dialog|open', { ...options });
}

export async function message(text: string, options: MessageOptions = {}): Promise<void> {
	await invoke('plugin:dialog|message', {
		message: text,
		title: options.title ?? defaultTitle,
		kind: options.kind ?? 'info',
		buttons: 'ok'
	});
}

/** Asks with the buttons "Yes" and "No"; true only for "Yes". */
export function ask(text: string, options: MessageOptions = {}): Promise<boolean> {
	return invoke<boolean>('plugin:dialog|message', {
		message: text,
		title: options.title ?? defaultTitle,
		kind: options.kind ?? 'info',
		buttons: 'yes_no'
	});
}
