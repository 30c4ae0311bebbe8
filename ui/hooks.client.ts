// Client hooks: an unexpected error goes to the console with its stack; the screen gets only its message.
import type { HandleClientError } from '@sveltejs/kit';

export const handleError: HandleClientError = ({ error, message }) => {
	console.error(error);
	return { message };
};
