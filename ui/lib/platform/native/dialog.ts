// Native dialogs: the folder or file picker, information messages and yes/no questions.
import { invoke } from './invoke';

export interface FileFilter {
	name: string;
	/** Without the dot: "json". */
	extensions: string[];
}

export interface OpenOptions {
	directory?: boolean;
	multiple?: boolean;
	title?: string;
	defaultPath?: string;
	filters?: FileFilter[];
}

export interface MessageOptions {
	title?: string;
	kind?: 'info' | 'warning' | 'error';
}

const defaultTitle = 'Halvix';

/**
 * The chosen path (a list with `multiple`), or null when the user cancels. A chosen file is readable
 * through the file service afterwards; a chosen folder is not until it is granted.
 */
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
